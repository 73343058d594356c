#pragma once
// The script tests' set-up: a temporary current folder on a stand-in system, the script written to
// run.txt and run as the script mode does with "-script:run.txt" on the process command line, and fakes
// of the loader, driver list, install thread and restore points behind the script's links.
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/app.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "inventory/state.h"
#include "matching/manager.h"
#include "matching/matcher.h"
#include "matching/window_iface.h"
#include "platform/cmdline.h"
#include "platform/env.h"
#include "script/script.h"
#include "script/script_links.h"
#include "tests/core/core_test_util.h"
#include "tests/matching/list_fakes.h"
#include "ui/updater_iface.h"

// Redirects a standard stream (by descriptor) to a temporary file for the helper's lifetime.
class FdCapture {
public:
    FdCapture(FILE *stream, int fd, const std::string &input = "") : stream_(stream), fd_(fd) {
        fflush(stream_);
        file_ = tmpfile();
        if (!input.empty()) {
            fwrite(input.data(), 1, input.size(), file_);
            fflush(file_);
            rewind(file_);
        }
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
        clearerr(stream_);
    }
    ~FdCapture() {
        fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        clearerr(stream_);
        fclose(file_);
    }
    std::string text() {
        fflush(stream_);
        std::string out;
        rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    FILE *stream_;
    int fd_;
    FILE *file_;
    int saved_;
};

// The script's pair of bundles as the fakes see it: one State and its matcher.
struct FakePair {
    State state;
    MatcherImp matcher;
};

struct Fakes {
    FakePair *pair = nullptr;
    int loads = 0;
    uint32_t flags_during_load = 0;
    bool event_raised_at_load = false;
    std::vector<int> invalidated;
    std::vector<std::string> manager_calls;
    int selected = 0;
    uint32_t install_code = 0;
    int install_runs = 0;
    bool restore_ok = true;
    std::vector<std::u16string> restore_descriptions;
};
extern Fakes fakes;

// The script's links: each group is a fake or the program's own (ScriptGlue). The loader group without
// its fake has no pair of bundles, unless real_loader gives the program's loader.
struct FakeScriptLinks : ScriptLinks {
    bool loader = false, manager = false, installer = false, real_loader = false;
    HeadlessWindow window; // no main window in a script run
    ScriptGlue glue{window};

    void *bundles_create() override;
    void bundles_destroy(void *bundles) override;
    void managers_init(void *bundles) override;
    void bundle_prep(void *bundles) override;
    unsigned thread_loadall(void *bundles) override;
    void invalidate(int bits) override;
    Matcher *shown_matcher(void *bundles) override;
    void manager_filter(int filters, const std::vector<std::u16string> &names) override;
    void manager_setactive(int slot, int shown) override;
    void manager_selectnone() override;
    void manager_selectall() override;
    int manager_countselected() override;
    void manager_release() override;
    void install_run(int kind) override;
    bool create_restore_point(const char16_t *description) override;
    void create_updater() override { updater.create_updater(); }

    // The updater the script gets (none while unset).
    std::function<std::unique_ptr<Updater_t>()> make_updater;
    struct Maker : UpdaterMaker {
        FakeScriptLinks &links;
        explicit Maker(FakeScriptLinks &l) : links(l) {}
        std::unique_ptr<Updater_t> make_updater(UpdaterSlot &) override {
            return links.make_updater ? links.make_updater() : nullptr;
        }
    } maker{*this};
    UpdaterSlot updater{maker};
};
extern FakeScriptLinks script_links;

// The list's own links (the install thread, System Restore, the request bits) without an updater or a
// window.
struct WindowlessListLinks : ListManagerLinks {
    void updater_populate_list(int) override {}
    bool updater_is_paused() override { return true; }
    void sync_unlock() override {}
};
inline WindowlessListLinks windowless_links;

// Puts the loader fakes (a pair whose load scans the stand-in system) and the driver-list, install and
// restore-point fakes in the script's links.
void install_fakes(bool loader, bool manager, bool installer);

// The script mode of the program: the script of the process command line, loaded and run with the
// shared bundle event; always 0.
uint32_t run_script_mode(ScriptLinks &links);

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the script (bytes as given) to run.txt and runs "crvn -script:run.txt args..."; returns
    // what the log writers printed.
    std::string run(const std::string &script, const std::vector<std::u16string> &args = {});

    TempCwd cwd_;
    std::filesystem::path standin_;
    uint32_t code_ = 0xFFFFFFFF; // the script mode's answer
};

// The position of each fragment, in order, after the previous one; fails the test when missing.
void expect_in_order(const std::string &text, const std::vector<std::string> &fragments);
