#pragma once
// Shared pieces of the widget tests: a fresh tree over a clean settings and theme table, the built-in
// theme and English texts on request, a canvas that records what is drawn, and recorded hooks.
#include <functional>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "draw/canvas.h"
#include "draw/combobox.h"
#include "draw/theme_boxes.h"
#include "matching/install.h"
#include "matching/manager.h"
#include "tests/matching/list_fakes.h"
#include "ui/commands.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/vault.h"
#include "ui/visitors.h"
#include "ui/widgets.h"
#include "ui/window_helpers.h"
#include "winsys/desktop.h"
#include "winsys/window.h"

namespace widget_test {

inline std::string utf8(const std::u16string &s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Counts what it is asked to do; stands in for a command of the built tree.
struct CountingCommand : Command {
    int executed = 0, last_state = -1, right_clicks = 0, id = -1, bit = 0;
    void execute(int state) override {
        executed++;
        last_state = state;
    }
    void rightClick(int, int) override { right_clicks++; }
    int getId() override { return id; }
    int getFilterBit() override { return bit; }
};

struct Recorded {
    struct Popup {
        int index, type, x, y;
    };
    std::vector<Popup> popups;
    std::vector<int> items;
    struct Menu {
        int row, x, y;
    };
    std::vector<Menu> menus;
};
inline Recorded &recorded() {
    static Recorded r;
    return r;
}

struct FakeCombo : Combobox {
    int x = -1, y = -1, w = -1, h = -1;
    void reset() override {}
    int add(const char16_t *) override { return 0; }
    int find(const char16_t *) override { return CB_ERR; }
    int count() override { return 0; }
    void select(int) override {}
    void focus() override {}
    void applyfont(wFont *) override {}
    void move(int x_, int y_, int w_, int h_) override { x = x_, y = y_, w = w_, h = h_; }
    void mirror() override {}
};
inline FakeCombo &lang_combo() {
    static FakeCombo c;
    return c;
}
inline FakeCombo &theme_combo() {
    static FakeCombo c;
    return c;
}

// A canvas that writes down the boxes, check boxes and texts.
struct RecordingCanvas : Canvas {
    struct Box {
        int x1, y1, x2, y2, id;
    };
    struct Text {
        int x, y;
        std::u16string text;
        COLORREF color;
    };
    struct Check {
        int x, y, wx, wy;
        bool checked, active, item;
    };
    std::vector<Box> boxes;
    std::vector<Text> texts;
    std::vector<Check> checks;
    int clips = 0, unclips = 0;
    COLORREF color = 0;

    void copy(Canvas *, int, int) override {}
    void canvas_begin(HWND, int, int, bool) override {}
    void canvas_end() override {}
    void setclip(const ClipRegion *) override { clips++; }
    void clearclip() override { unclips++; }
    void fillrect(int, int, int, int, COLORREF) override {}
    void drawrect(int, int, int, int, COLORREF, COLORREF, int, int) override {}
    void box_draw(int x1, int y1, int x2, int y2, int id) override { boxes.push_back({x1, y1, x2, y2, id}); }
    void drawimage(Image *, int, int, int, int, int, int) override {}
    void drawline(int, int, int, int) override {}
    void drawcheckbox(int x, int y, int wx, int wy, bool c, bool a, bool i) override {
        checks.push_back({x, y, wx, wy, c, a, i});
    }
    void drawconnector(int, int, int, int) override {}
    void drawicon(int, int, const char *, const GUID *) override {}
    void settextcolor(COLORREF c) override { color = c; }
    void selectfont(wFont *) override {}
    void drawtext(int x, int y, const char16_t *t) override { texts.push_back({x, y, t, color}); }
    void drawtextsized(int x, int y, const char16_t *t, int) override { drawtext(x, y, t); }
    void drawtextwrapped(const char16_t *, RECT *, unsigned) override {}
    int calctext(const char16_t *, RECT *) override { return 0; }
    int textwidth(const char16_t *) override { return 0; }

    const Text *find_text(const std::u16string &t) const {
        for (const Text &x : texts)
            if (x.text == t)
                return &x;
        return nullptr;
    }
    const Box *find_box(int id) const {
        for (const Box &b : boxes)
            if (b.id == id)
                return &b;
        return nullptr;
    }
};

inline bool resource_file(int number, std::string &out) {
    const char *name = number == RES_THEME_DEFAULT  ? "theme_default.txt"
                       : number == RES_LANG_ENGLISH ? "lang_english.txt"
                                                    : nullptr;
    if (!name)
        return false;
    std::ifstream f(std::string(CRVN_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    if (!f)
        return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// The fixture: clean settings, theme and language tables, a fresh tree of its own, the main window
// The list's links with an install thread that does nothing.
struct IdleInstallLinks : ListManagerLinks {
    void updater_populate_list(int) override {}
    bool updater_is_paused() override { return true; }
    void sync_unlock() override {}
    std::function<void()> install_body() override {
        return [] {};
    }
};

// A shown list over no State with the given links, for the time of a test.
struct IdleList {
    explicit IdleList(ManagerLinks &links) : list(links, listfakes::builtin_texts, listfakes::null_window) {
        manager_g = &list;
    }
    ~IdleList() { manager_g = nullptr; }
    Manager list;
};

// Links that record the popups, items and menus the widgets ask for; the Options dialog counts its
// openings.
struct RecordingWidgetLinks : WidgetLinks {
    std::function<void()> on_options_dialog;
    void options_dialog() override {
        if (on_options_dialog)
            on_options_dialog();
    }
    void popup_show(int index, int type, int x, int y) override {
        recorded().popups.push_back({index, type, x, y});
    }
    void popup_set_item(int row) override { recorded().items.push_back(row); }
    void list_contextmenu(int row, int x, int y) override { recorded().menus.push_back({row, x, y}); }
    void sysinfo_contextmenu(int, int) override {}
    Combobox *lang_combobox() override { return &lang_combo(); }
    Combobox *theme_combobox() override { return &theme_combo(); }
};

// 800 x 600 pixels, no window handles, recorded links.
class WidgetTest : public ::testing::Test {
protected:
    RecordingWidgetLinks links;
    void SetUp() override {
        g_settings.reset_defaults();
        clear_tables();
        widget_keys.kbpanel = 0;
        widget_keys.kbitem5 = 0;
        widget_keys.ctrl_down = false;
        recorded() = Recorded{};
        links = RecordingWidgetLinks{};
        set_helper_windows(nullptr, nullptr);
        set_desktop(&desk);
        theme_set_main_size(800, 600);
        root.reset(widgets_build(links));
    }
    void TearDown() override {
        root.reset();
        theme.reset();
        lang.reset();
        clear_tables();
        vault_set_resource_source(nullptr);
        widget_keys.kbpanel = 0;
        g_settings.reset_defaults();
        // The cursor shape is process-wide: leave it as the other tests expect it.
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        set_desktop(nullptr);
    }
    static void clear_tables() {
        for (VaultVar &v : theme_vars)
            v.clear();
        for (VaultVar &v : lang_vars)
            v.clear();
    }
    static void set(int var, int value) { theme_vars[var].set_num(value, VaultVar::TYPE_INT); }

    // The built-in theme and the English texts.
    void load_builtin() {
        vault_set_resource_source(&resource_file);
        theme.reset(create_theme_vault(theme_vars, THEME_VAR_COUNT, RES_THEME_DEFAULT));
        theme->switchTo(-1);
        lang.reset(create_lang_vault(lang_vars, LANG_VAR_COUNT, RES_LANG_ENGLISH));
        lang->switchTo(-1);
    }

    wPanel *panel(int row) { return static_cast<wPanel *>(root->children[row]); }
    Widget *child(int row, int i) { return panel(row)->children[i]; }
    // Puts a counting command in place of a widget's own.
    CountingCommand *replace_command(Widget *w) {
        auto *c = new CountingCommand;
        if (w->command) {
            c->id = w->command->getId();
            c->bit = w->command->getFilterBit();
        }
        delete w->command;
        w->command = c;
        return c;
    }
    void click(WidgetComposite *tree, int x, int y, int id = 0, int mode = CLICK_TOGGLE, bool right = false) {
        ClickVisiter v(links, x, y, id, mode, right);
        tree->accept(v);
    }

    FakeDesktop desk;
    std::unique_ptr<WidgetComposite> root;
    std::unique_ptr<Vaul> theme, lang;
};

// Row numbers of the panels in the tree.
enum : int {
    ROW_PANEL1 = 0,
    ROW_PANEL3 = 1,
    ROW_PANEL2 = 2,
    ROW_PANEL9 = 3,
    ROW_PANEL10 = 4,
    ROW_PANEL11 = 5,
    ROW_PANEL4 = 6,
    ROW_PANEL5 = 7,
    ROW_PANEL6 = 8,
    ROW_PANEL7 = 9,
    ROW_PANEL12 = 10,
    ROW_PANEL13 = 11,
    ROW_PANEL8 = 12,
};

} // namespace widget_test
