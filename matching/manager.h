#pragma once
// The driver list: fourteen fixed slot rows, then the candidate rows of every device in display
// order; visibility by the filter word, check marks, install states, layout and animation, the
// hand-over of row states to a new list and the autoinstall passes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/viruscheck.h"
#include "database/collection_load.h"

#include "matching/install.h"
#include "matching/loader.h"
#include "matching/itembar.h"

class ListTexts;
class Matcher;
class State;

// Filter bits (Settings::filters); bit n is filter checkbox n of the main window.
enum : int {
    FILTER_SHOW_MISSING = 0x2,
    FILTER_SHOW_NEWER = 0x4,
    FILTER_SHOW_CURRENT = 0x8,
    FILTER_SHOW_OLD = 0x10,
    FILTER_SHOW_BETTER = 0x20,
    FILTER_SHOW_WORSE_RANK = 0x40,
    FILTER_SHOW_NF_MISSING = 0x80,
    FILTER_SHOW_NF_UNKNOWN = 0x100,
    FILTER_SHOW_NF_STANDARD = 0x200,
    FILTER_SHOW_ONE = 0x400,
    FILTER_SHOW_DUP = 0x800,
    FILTER_SHOW_INVALID = 0x1000,
};

constexpr int MODE_STOPPING = 2;
constexpr int TIMER_ANIMATE = 1;

// The install run's values (installmode 0 idle, 1 installing, 2 stopping, 3 finished; install_flags;
// itembar_act; the extraction counters; need_reboot) are the install thread's, read here without a
// lock; extract_dir is the settings' one.

// The window side of the list. Every request may come from any thread: an implementation posts
// repaints, redraws, timers and closing to its window's own thread instead of acting at once.
class ListWindow {
public:
    virtual ~ListWindow() = default;
    virtual void repaint_list() {}
    virtual void redraw_main() {}
    virtual void start_timer(int id, int ms) { (void)id, (void)ms; }
    virtual void post_close() {}
    // Whether the caller runs on the window's thread; a relayout asked from elsewhere is posted, and
    // the window runs Manager::manager_setpos on the shown list when it handles it.
    virtual bool on_window_thread() { return false; }
    virtual void post_relayout() {}
    virtual void taskbar_progress(int state, int64_t done, int64_t total) {
        (void)state, (void)done, (void)total;
    }
    // Flashes the main window until it comes to the foreground (the end of an installation).
    virtual void flash_main() {}
    virtual bool read_reboot_checkbox() { return false; }
    virtual void set_restorepoint_checkbox(bool on) { (void)on; }
    virtual bool kbpanel() { return false; }
    // List scroll state: the target row position to keep in view (0 none), scroll position, height.
    virtual int scroll_target() { return 0; }
    virtual void set_scroll_target(int t) { (void)t; }
    virtual int list_scroll() { return 0; }
    virtual void set_list_scroll(int e) { (void)e; }
    virtual int list_height() { return 0; }
    virtual int list_width() { return 0; }
};

// Neighbours of the list in the program around it.
class ManagerLinks {
public:
    virtual ~ManagerLinks() = default;
    virtual void updater_populate_list(int flag) = 0; // rebuild the update list
    virtual bool updater_is_paused() = 0;             // no download runs
    virtual bool restore_enabled(const State &state) = 0; // System Restore is on
    virtual int run(const char16_t *prog, const char16_t *params, int show, bool wait) = 0; // System::Run
    // The request bits of the load whose list is being synced (bit 8: a fresh list), and the clearing
    // of some of them.
    virtual uint32_t load_request() = 0;
    virtual void load_request_clear(uint32_t bits) = 0;
    virtual void sync_unlock() = 0; // leave sync_lock when the window entered it
    // The install thread's body (empty: there is none).
    virtual std::function<void()> install_body() = 0;
};
// What the list's own library answers: System Restore, System::Run, the loader's request bits and
// thread_install over the shown list; the updater and the window's lock are the program's.
class ListManagerLinks : public ManagerLinks {
public:
    ListManagerLinks();
    ~ListManagerLinks() override;
    // The shown list and its window as the install thread reaches them.
    InstallHost &install_host() { return *host_; }

    bool restore_enabled(const State &state) override;
    int run(const char16_t *prog, const char16_t *params, int show, bool wait) override;
    uint32_t load_request() override;
    void load_request_clear(uint32_t bits) override;
    std::function<void()> install_body() override;

private:
    std::unique_ptr<InstallHost> host_;
};

// The loader's view of the shown list (manager_g): the manager_shown_* calls. The update check is the
// program's.
class ShownList : public LoaderList {
public:
    void bind(Matcher *matcher) override;
    void populate() override;
    void filter(int filters) override;
    void print() override;
};

// A load's progress rows on the shown list.
class ListLoadProgress : public LoadProgress {
public:
    void itembar_settext(int slot, int status, const char16_t *text, int done, int total,
                         int permille) override;
    void setactive(int slot, bool shown) override;
    void setslottext(int slot, const char16_t *text, int permille) override;
};

// The drive check's warning rows on the shown list.
class ListVirusAlerts : public VirusAlerts {
public:
    void virus_alert(int row) override;
    void virus_alerts_shown() override;
};

class Manager {
public:
    // links: the list's neighbours; texts: the language and theme tables it labels and lays out with;
    // window: the window that shows it. All three outlive the list.
    Manager(ManagerLinks &links, const ListTexts &texts, ListWindow &window);
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;

    // Rows: slot rows 0 to 13 live in fixed storage, so that the setters called from other threads
    // never see them move while the device rows are rebuilt; device rows from index 14.
    size_t item_count() const { return SLOT_COUNT + rows.size(); }
    itembar &item(size_t i) { return i < SLOT_COUNT ? slots[i] : rows[i - SLOT_COUNT]; }
    const itembar &item(size_t i) const { return i < SLOT_COUNT ? slots[i] : rows[i - SLOT_COUNT]; }
    size_t device_row_count() const { return rows.size(); }
    // A consistent copy of a slot row (for readers on another thread than the setters').
    itembar slot_copy(int slot) const;
    // The rows are rebuilt, filtered, selected and laid out on the window's thread while the install
    // thread and the archiver's progress calls (the latter outside the list lock) read and write
    // them: every operation on the rows holds this lock, and so does anyone reading rows elsewhere.
    std::unique_lock<std::recursive_mutex> lock_rows() const { return std::unique_lock(rows_lock); }

    ManagerLinks &links() const { return links_; }
    const ListTexts &texts() const { return texts_; }
    ListWindow &window() const { return window_; }

    std::atomic<uint64_t> anim_start{0};
    Matcher *matcher = nullptr;

    // Driver list model.
    void manager_init(Matcher *m);
    void manager_populate();
    void manager_filter(int filters, const std::vector<std::u16string> *names = nullptr);
    void manager_refilter(int filters) { manager_filter(filters, nullptr); }
    void manager_print();
    int manager_countselected() const;
    int manager_selectedtotal() const { return manager_countselected(); }
    int manager_has_pack(const char16_t *text) const;
    int manager_pack_unneeded(const char16_t *text) const;
    State *manager_getstate() const;
    int manager_getlocale() const;
    void manager_setslottext(int slot, const char16_t *text, int permille);
    void manager_setactive(int slot, int shown);
    void manager_itembar_settext(int slot, int shown, const char16_t *text, int64_t done, int64_t total,
                                 int64_t permille);

    // Selection, grouping, layout, animation.
    void manager_selectall();
    void manager_selectnone();
    void manager_toggle(size_t index);
    void manager_set_restorepoint(bool on);
    void manager_expand(size_t index, int mode);
    // The n-th ID of a row's device (hardware IDs, then compatible IDs); empty beyond the last.
    std::u16string manager_gethwid(size_t index, int n) const;
    // Command 25 opens the INF of a row's installed driver, 26 shows it selected in the file manager.
    void manager_openinf(size_t index, int command) const;
    // Lays the rows out and starts the animation. Called on another thread than the window's (the
    // install thread, the loader's workers), it asks the window for a relayout instead, so that row
    // positions are only ever written by the thread that animates them.
    void manager_setpos();
    bool manager_animate();
    void manager_clear_install_status();
    // The theme sample view: the shown rows turned into one sample of every row look.
    void manager_testitembars();
    void itembar_setpercent(size_t index);
    void manager_install_progress();

    // A new list: this one has just become the shown one, old was shown before.
    void manager_sync(Manager &old);
    void manager_carry_over(Manager &old);
    // The autoinstall step that ends a sync.
    void manager_autoinstall();

    // The theme sample view marks its list with slot 0's pos 1.
    bool is_sample_view() const { return slots[0].pos == 1; }

private:
    // Range [first, end) of the device rows of the group that row i belongs to.
    void group_range(size_t i, size_t &first, size_t &end) const;
    bool selection_blocked() const;
    void collapse_group(size_t i);
    void layout();

    ManagerLinks &links_;
    const ListTexts &texts_;
    ListWindow &window_;
    mutable std::mutex slot_lock;
    mutable std::recursive_mutex rows_lock;
    std::array<itembar, SLOT_COUNT> slots;
    std::vector<itembar> rows;
};

// The two lists of the run (the shown one and the one filled for the next load) and the pointer to
// the shown one (manager_v[0] at start); the window swaps it on its thread while the install thread
// reads it. They are views of what the program owns (null before the program has made the lists).
extern Manager *manager_v[2];
extern std::atomic<Manager *> manager_g;

// The shown list's operations as plain functions, for callers that reach the list through function
// pointers (the loader under "-nogui"); they do nothing while no list is shown.
void manager_shown_init(Matcher *m);
void manager_shown_populate();
void manager_shown_filter(int filters);
void manager_shown_print();

// Starts the install thread of a list's links (their install_body) with the run kind (1 install,
// 2 extract only). Only one run at a time: false (and nothing started) while the thread of an earlier
// run is still working, or when there is no install thread.
bool start_install_thread(ManagerLinks &links, int mode);
// The same for the shown list's links; false without a shown list.
bool start_install_thread(int mode);
bool install_thread_running();
// Waits for the install thread; also runs at the program's exit once a run was started.
void install_thread_join();

// Geometry of the list window for hit tests: client width and height, scroll position; for the
// keyboard, the cursor (an ordinal among the shown rows, wrapped here) and a pending scroll to it.
struct ListView {
    int width = 0, height = 0, scroll = 0;
    bool kbpanel = false;
    int cursor = 0;
    bool scroll_pending = false;
};

enum : int { ZONE_NONE = 0, ZONE_CHECKBOX = 1, ZONE_EXPAND = 2, ZONE_TEXT = 3 };

// The row (0: none) and zone under a point of the list window, or the keyboard cursor's row.
void manager_hitscan(Manager &m, ListView &view, int x, int y, int *row, int *zone);
// Top of the scrolling area: the upper pos of the last shown slot row among 0 to 12.
int64_t manager_scroll_top(const Manager &m);

// The item menu of a row as data.
struct ItemMenuEntry {
    int id = 0;       // command id, 0 for a separator or a submenu
    int text_key = 0; // language key
    bool checked = false, greyed = false, separator = false;
    int submenu = 0; // 1 the search submenu (ids 200 + n), 2 the clipboard submenu (ids 100 + n)
};
struct ItemMenu {
    std::vector<ItemMenuEntry> entries;
    std::vector<std::u16string> ids; // the device's IDs, "&" doubled for the menu
};
enum : int {
    MENU_TOGGLE = 23,
    MENU_EXPAND = 24,
    MENU_OPENINF = 25,
    MENU_LOCATEINF = 26,
    MENU_HWID_CLIP = 100,
    MENU_HWID_SEARCH = 200
};
// false for rows without a menu (slots 0 to 12).
bool manager_item_menu(const Manager &m, size_t row, ItemMenu &out);

// Comparison values of the comparison popup: 1 when the installed driver is better, 2 when the
// candidate is, 0 when equal or when one of the two is missing.
// id_winner: the first of the device's IDs that equals one of the installed driver's matching ID and
// the candidate's matched ID but not both: 1 the installed driver's, 2 the candidate's, 0 none.
struct CompareValues {
    int date = 0, version = 0, score = 0;
    int id_winner = 0;
};
CompareValues manager_compare_values(const Manager &m, size_t row);
