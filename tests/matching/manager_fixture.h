#pragma once
// A driver list over a hand-made matcher: devices, candidates in small driverpacks, a window that
// records what it is asked, and language texts that name their keys.
#include "core/app.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "list_fakes.h"
#include "match_fixture.h"
#include "matching/list_texts.h"
#include "matching/manager.h"
#include "matching/matcher.h"

#include <functional>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace listtest {

class FakeMatcher : public Matcher {
public:
    State *state = nullptr;
    Collection *col = nullptr;
    std::vector<DeviceMatch> dms;
    std::vector<HwidMatch> hms;
    std::vector<int> order;

    void find_hwid(DeviceMatch *, const char16_t *, int, bool) override {}
    void init(State *s, Collection *c) override { state = s, col = c; }
    void populate() override {}
    void print() const override {}
    void sort(std::vector<int> &out) const override { out = order; }
    int write_device_list(const char16_t *) const override { return 0; }
    const char16_t *find_driverpack(const char16_t *) const override { return nullptr; }
    State *get_state() const override { return state; }
    Collection *get_collection() const override { return col; }
    size_t devicematch_count() const override { return dms.size(); }
    DeviceMatch *devicematch_at(size_t i) override { return &dms[i]; }
    size_t hwidmatch_count() const override { return hms.size(); }
    void hwidmatch_append(const HwidMatch &hm) override { hms.push_back(hm); }
    HwidMatch *hwidmatch_at(size_t i) override { return &hms[i]; }
    bool is_laptop() const override { return false; }
    const char *get_marker() const override { return ""; }
    void set_marker(const char *) override {}
};

struct Cand {
    Driverpack *pack;
    int record;
    int status;
    int altsectscore = 2;
    int decorscore = 164;
};

struct DeviceDef {
    const char16_t *desc = u"Device";
    const char16_t *driver_key = u"";
    bool has_driver = true;
    uint32_t problem = 0;
    int nf_status = STATUS_NF_STANDARD; // used without candidates
    std::vector<Cand> cands;
};

// The bundle a list is built over.
struct TestBundle {
    State state;
    Collection col{u"drivers", u"indexes\\CRVN", u"indexes\\CRVN\\txt"};
    FakeMatcher fm;
    std::vector<DeviceDef> defs;

    TestBundle() { matchtest::init_state(state); }

    Driverpack &pack(const char16_t *name, int type = DRIVERPACK_TYPE_INDEXED,
                     const char16_t *folder = u"drivers") {
        col.driverpack_list.emplace_back(folder, name, &col);
        Driverpack &d = col.driverpack_list.back();
        d.type = type;
        return d;
    }
    // A models line in a pack; crc tells INFs apart.
    // cat64: the OS attribute of the 64-bit catalogue, nullptr for an unsigned INF.
    static int record(Driverpack &d, const char *hwid, int crc = 1, const char *folder = "drv\\",
                      const char *cat64 = "2:10.0") {
        matchtest::PackBuilder b(d);
        return b.simple(folder, "a.inf", "maker.ntamd64", {hwid}, matchtest::make_version(1, 1, 2020), crc,
                        cat64);
    }
    size_t device(const DeviceDef &s) {
        defs.push_back(s);
        return defs.size() - 1;
    }
    // Builds the matcher's records once every device is added (pointers into the vectors).
    void finish() {
        for (Driverpack &d : col.driverpack_list)
            genhashes(&d);
        fm.init(&state, &col);
        for (const DeviceDef &s : defs) {
            Device dev;
            dev.Devicedesc = state.add_wide(s.desc);
            dev.Driver = state.add_wide(s.driver_key);
            dev.HardwareID = state.add_multi({u"PCI\\VEN_1&DEV_2", u"PCI\\VEN_1"});
            dev.problem = s.problem;
            if (s.has_driver) {
                Driver r;
                r.version = matchtest::make_version(1, 1, 2018);
                state.Drivers_list.push_back(r);
                dev.driver_index = int32_t(state.Drivers_list.size() - 1);
            }
            state.Devices_list.push_back(dev);
        }
        for (size_t i = 0; i < defs.size(); i++) {
            const DeviceDef &s = defs[i];
            DeviceMatch dm;
            dm.start_matches = fm.hms.size();
            dm.num_matches = s.cands.size();
            dm.status = s.cands.empty() ? s.nf_status : 0;
            dm.device = &state.Devices_list[i];
            dm.driver =
                s.has_driver ? &state.Drivers_list[size_t(state.Devices_list[i].driver_index)] : nullptr;
            if (s.cands.empty())
                fm.hms.push_back(HwidMatch());
            for (const Cand &c : s.cands) {
                HwidMatch hm(c.pack, size_t(c.record));
                hm.status = c.status;
                hm.altsectscore = c.altsectscore;
                hm.decorscore = c.decorscore;
                fm.hms.push_back(hm);
            }
            fm.dms.push_back(dm);
            fm.order.push_back(int(i));
        }
    }
};

// Records what the list asks of its window.
class RecordingWindow : public ListWindow {
public:
    int repaints = 0, redraws = 0, timers = 0, closes = 0, relayouts = 0, taskbar = 0;
    bool reboot_box = false, panel = false, restore_box = false, window_thread = true;
    int target = 0, scroll = 0, height = 400, width = 800;

    void repaint_list() override { repaints++; }
    void redraw_main() override { redraws++; }
    void start_timer(int, int) override { timers++; }
    void post_close() override { closes++; }
    bool on_window_thread() override { return window_thread; }
    void post_relayout() override { relayouts++; }
    void taskbar_progress(int, int64_t, int64_t) override { taskbar++; }
    bool read_reboot_checkbox() override { return reboot_box; }
    void set_restorepoint_checkbox(bool on) override { restore_box = on; }
    bool kbpanel() override { return panel; }
    int scroll_target() override { return target; }
    void set_scroll_target(int t) override { target = t; }
    int list_scroll() override { return scroll; }
    void set_list_scroll(int e) override { scroll = e; }
    int list_height() override { return height; }
    int list_width() override { return width; }
};

inline const char16_t *key_text(int key) {
    static std::map<int, std::u16string> texts;
    auto it = texts.find(key);
    if (it == texts.end()) {
        std::u16string t;
        if (key == lang::STR_INST_EXTRACT)
            t = u"Extracting %d%%";
        else if (key == lang::STR_INST_FAILED)
            t = u"Failed, error";
        else
            t = u"<" + u16(std::to_string(key)) + u">";
        it = texts.emplace(key, t).first;
    }
    return it->second.c_str();
}

// Texts that name their keys over the built-in theme's layout values.
struct KeyTexts : listfakes::BuiltinListTexts {
    const char16_t *text(int key) const override { return key_text(key); }
};
inline KeyTexts key_texts;

inline uint64_t g_fake_now = 1000;
inline uint64_t fake_clock() {
    return g_fake_now;
}

// The list's links with the answers a test sets; unset ones keep the headless answers (paused, System
// Restore off, no request bits, no install thread, System::Run).
struct FakeManagerLinks : ManagerLinks {
    std::function<void(int)> on_updater_populate_list;
    std::function<bool()> on_updater_is_paused;
    std::function<bool(const State &)> on_restore_enabled;
    std::function<int(const char16_t *, const char16_t *, int, bool)> on_run;
    std::function<uint32_t()> on_load_request;
    std::function<void(uint32_t)> on_load_request_clear;
    std::function<void()> on_install_body;

    void updater_populate_list(int flag) override {
        if (on_updater_populate_list)
            on_updater_populate_list(flag);
    }
    bool updater_is_paused() override { return on_updater_is_paused ? on_updater_is_paused() : true; }
    bool restore_enabled(const State &s) override { return on_restore_enabled && on_restore_enabled(s); }
    int run(const char16_t *prog, const char16_t *params, int show, bool wait) override {
        return on_run ? on_run(prog, params, show, wait) : System::Run(prog, params, show, wait);
    }
    uint32_t load_request() override { return on_load_request ? on_load_request() : 0; }
    void load_request_clear(uint32_t bits) override {
        if (on_load_request_clear)
            on_load_request_clear(bits);
    }
    void sync_unlock() override {}
    std::function<void()> install_body() override { return on_install_body; }
};
inline FakeManagerLinks manager_fake;

// The list's own links (the install thread, System Restore, the request bits) without an updater or a
// window.
struct WindowlessListLinks : ListManagerLinks {
    void updater_populate_list(int) override {}
    bool updater_is_paused() override { return true; }
    void sync_unlock() override {}
};
inline WindowlessListLinks windowless_links;

inline RecordingWindow recording_window;

// A list with the fixture's links, key texts and recording window.
struct TestList : Manager {
    TestList() : Manager(manager_fake, key_texts, recording_window) {}
};

// Resets the process-wide state the list reads and installs the recording window.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.reset_defaults();
        manager_fake = FakeManagerLinks();
        installmode = 0;
        install_flags = 0;
        itembar_act = 0;
        need_reboot = 0;
        extract_completed = 0;
        extract_total = 0;
        win = RecordingWindow();
        g_fake_now = 1000;
        set_tick_source_for_tests(fake_clock);
    }
    void TearDown() override {
        manager_g = manager_v[0];
        set_tick_source_for_tests(nullptr);
        manager_fake = FakeManagerLinks();
        g_settings.reset_defaults();
        installmode = 0;
    }
    // Binds and fills a list over b with the given filter word.
    void build(Manager &m, TestBundle &b, int filters) {
        b.finish();
        m.manager_init(&b.fm);
        m.manager_populate();
        m.manager_filter(filters);
    }
    static std::vector<size_t> shown_rows(const Manager &m) {
        std::vector<size_t> out;
        for (size_t i = SLOT_COUNT; i < m.item_count(); i++)
            if (m.item(i).shown)
                out.push_back(i);
        return out;
    }
    RecordingWindow &win = recording_window;
};

} // namespace listtest
