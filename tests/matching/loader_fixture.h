#pragma once
// A loader under test: the laptop stand-in system, workers that a test can hold open and that record
// the request each was given, a headless window and a log captured to a temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/collection_load.h"
#include "core/app.h"
#include "core/event.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/thread.h"
#include "matching/bundle.h"
#include "matching/loader.h"
#include "matching/window_iface.h"
#include "platform/standin.h"

namespace loadertest {

// Workers that record their calls; the device scan can be held open until released.
struct Held {
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    int entered = 0; // device-scan calls that reached the hold point
    std::vector<int> scan_requests, index_requests, sysinfo_requests;
    bool real_state = true; // run the real scan and system query after recording

    static Held &get() {
        static Held h;
        return h;
    }
    int packs_made = 0; // index loads since reset()
    void reset() {
        reset_calls();
        std::lock_guard<std::mutex> l(m);
        packs_made = 0;
        real_state = true;
    }
    // Forgets the recorded calls only.
    void reset_calls() {
        std::lock_guard<std::mutex> l(m);
        hold = false;
        entered = 0;
        scan_requests.clear();
        index_requests.clear();
        sysinfo_requests.clear();
    }
    void set_hold(bool on) {
        std::lock_guard<std::mutex> l(m);
        hold = on;
        cv.notify_all();
    }
    // Waits until n device-scan calls have reached the hold point.
    bool wait_entered(int n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return entered >= n; });
    }
};

inline void held_scan(Bundle *b, int request) {
    Held &h = Held::get();
    bool real;
    {
        std::unique_lock<std::mutex> l(h.m);
        h.scan_requests.push_back(request);
        h.entered++;
        h.cv.notify_all();
        h.cv.wait(l, [&] { return !h.hold; });
        real = h.real_state;
    }
    if (real)
        thread_scandevices(b, request);
}

// Indexes: a pack named after the number of index loads, so that copies can be told from reloads.
inline void held_indexes(Bundle *b, int request) {
    Held &h = Held::get();
    size_t n;
    {
        std::lock_guard<std::mutex> l(h.m);
        h.index_requests.push_back(request);
        if (request & LOAD_INDEXES)
            h.packs_made++;
        n = size_t(h.packs_made);
    }
    if (request & LOAD_INDEXES) {
        Collection &col = b->getCollection();
        // Entry 0 is always the pseudo pack of loose files, as a real load makes it.
        col.driverpack_list.emplace_back(col.getDriverpack_dir(), u"unpacked.7z", &col);
        std::u16string name = u"DP_Load" + std::u16string(1, char16_t(u'0' + n)) + u".7z";
        col.driverpack_list.emplace_back(col.getDriverpack_dir(), name.c_str(), &col);
    }
}

inline void held_sysinfo(Bundle *b, int request) {
    Held &h = Held::get();
    bool real;
    {
        std::lock_guard<std::mutex> l(h.m);
        h.sysinfo_requests.push_back(request);
        real = h.real_state;
    }
    if (real)
        thread_getsysinfo(b, request);
}

// The workers above, as a load runs them.
struct HeldWorkers : LoadWorkers {
    void scandevices(Bundle *b, int request) override { held_scan(b, request); }
    void loadindexes(Bundle *b, int request) override { held_indexes(b, request); }
    void getsysinfo(Bundle *b, int request) override { held_sysinfo(b, request); }
};
inline HeldWorkers held_workers;

// The driver list as the loader reaches it: the calls a test sets, nothing otherwise.
struct SeamList : LoaderList {
    std::function<void(Matcher *)> on_bind;
    std::function<void()> on_populate, on_print;
    std::function<void(int)> on_filter;
    std::function<void()> on_start_update_check;
    void bind(Matcher *m) override {
        if (on_bind)
            on_bind(m);
    }
    void populate() override {
        if (on_populate)
            on_populate();
    }
    void filter(int f) override {
        if (on_filter)
            on_filter(f);
    }
    void print() override {
        if (on_print)
            on_print();
    }
    void start_update_check() override {
        if (on_start_update_check)
            on_start_update_check();
    }
};
inline SeamList seam_list;

// The loader's progress rows, shown nowhere.
struct NoProgress : LoadProgress {
    void itembar_settext(int, int, const char16_t *, int, int, int) override {}
    void setactive(int, bool) override {}
    void setslottext(int, const char16_t *, int) override {}
};
inline NoProgress no_progress;

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        root_ =
            fs::temp_directory_path() /
            ("crvn_loader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::copy(fs::path(CRVN_SOURCE_DIR) / "tests" / "data" / "standin" / "laptop", root_ / "system",
                 fs::copy_options::recursive);
        setenv("CRVN_SYSTEM", (root_ / "system").string().c_str(), 1);
        standin_unload();

        g_settings.reset_defaults();
        g_settings.flags |= FLAG_NOSNAPSHOT;
        // Every folder a load or its finish may write to lies in the test's own folder.
        set_folder(g_settings.log_dir_expanded, "logs");
        set_folder(g_settings.drp_dir, "drivers");
        set_folder(g_settings.index_dir, "indexes");
        set_folder(g_settings.output_dir, "indexes/txt");

        saved_log_ = g_log;
        log_path_ = (root_ / "log.txt").string();
        log_file_ = std::fopen(log_path_.c_str(), "w");
        console_ = std::fopen("/dev/null", "w");
        g_log.file = log_file_;
        g_log.console = console_;
        g_log.verbose = 0x1FF;

        Held::get().reset();
        invalidate_word = 0;
        sync_request = 0;
        loader_exit = 0;
        bundle_event = create_event(false);
        pair_.bundle[0] = new Bundle(no_progress);
        pair_.bundle[1] = new Bundle(no_progress);
        pair_.shown = 0;
        pair_.building = 1;
    }

    void TearDown() override {
        stop_loader();
        delete pair_.bundle[1];
        delete pair_.bundle[0];
        delete bundle_event;
        bundle_event = nullptr;
        seam_list = SeamList();
        g_log.file = saved_log_.file;
        g_log.console = saved_log_.console;
        g_log.verbose = saved_log_.verbose;
        std::fclose(log_file_);
        std::fclose(console_);
        loader_exit = 0;
        invalidate_word = 0;
        g_settings.reset_defaults();
        standin_unload();
        unsetenv("CRVN_SYSTEM");
        std::filesystem::remove_all(root_);
    }

    void set_folder(char16_t *field, const char *name) {
        std::string s = (root_ / name).string();
        size_t i = 0;
        for (; i < s.size() && i + 1 < SETTINGS_TEXT; i++)
            field[i] = char16_t(s[i]);
        field[i] = 0;
    }

    void start_loader() {
        thread_ = create_thread();
        thread_->start(thread_loadall, &pair_);
    }
    // Ends a loader that still runs the way shut-down does, and waits for it.
    void stop_loader() {
        if (!thread_)
            return;
        Held::get().set_hold(false);
        loader_exit = 1;
        bundle_event->raise();
        thread_->join();
        delete thread_;
        thread_ = nullptr;
    }
    // Waits for the loader thread to end by itself.
    void join_loader() {
        thread_->join();
        delete thread_;
        thread_ = nullptr;
    }

    template <class F> static bool wait_for(F cond) {
        for (int i = 0; i < 2000; i++) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Read through a handle of its own: the loader may be writing at the same time.
    std::string log_text() {
        std::fflush(log_file_);
        std::ifstream in(log_path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static size_t count(const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    std::filesystem::path root_;
    HeadlessWindow window_;
    BundlePair pair_{held_workers, seam_list, window_};
    ThreadAbs *thread_ = nullptr;
    Log saved_log_;
    std::string log_path_;
    FILE *log_file_ = nullptr;
    FILE *console_ = nullptr;
};

} // namespace loadertest
