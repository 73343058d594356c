#include "script_test_util.h"

#include "core/event.h"
#include "matching/install.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/standin.h"

Fakes fakes;

namespace fs = std::filesystem;

namespace {

void *fake_bundles_create() {
    fakes.pair = new FakePair;
    return fakes.pair;
}

void fake_bundles_destroy(void *b) {
    delete static_cast<FakePair *>(b);
    fakes.pair = nullptr;
}

void fake_managers_init(void *) {
    fakes.manager_calls.push_back("init");
}

void fake_bundle_prep(void *b) {
    static_cast<FakePair *>(b)->state.getsysinfo_fast();
}

// One load as the loader does it under "-nogui": wait for the request, scan, bind the matcher.
unsigned fake_loadall(void *b) {
    FakePair *p = static_cast<FakePair *>(b);
    fakes.event_raised_at_load = bundle_event && bundle_event->isRaised();
    fakes.flags_during_load = g_settings.flags;
    p->state.clear();
    p->state.getsysinfo_fast();
    p->state.scanDevices();
    p->matcher.init(&p->state, nullptr);
    fakes.loads++;
    log_info("*** FINISH primary ***\n\n");
    return 0;
}

void fake_invalidate(int bits) {
    fakes.invalidated.push_back(bits);
    if (bundle_event)
        bundle_event->raise();
}

Matcher *fake_shown_matcher(void *b) {
    return b ? &static_cast<FakePair *>(b)->matcher : nullptr;
}

std::string names_text(const std::vector<std::u16string> &names) {
    std::string out;
    for (const auto &n : names)
        out += (out.empty() ? "" : ",") + utf8(n);
    return out;
}

} // namespace

void install_fakes(bool loader, bool manager, bool installer) {
    if (loader) {
        app_hooks.bundles_create = fake_bundles_create;
        app_hooks.bundles_destroy = fake_bundles_destroy;
        app_hooks.managers_init = fake_managers_init;
        app_hooks.bundle_prep = fake_bundle_prep;
        app_hooks.thread_loadall = fake_loadall;
        script_hooks.shown_matcher = fake_shown_matcher;
    }
    if (manager) {
        script_hooks.manager_filter = [](int f, const std::vector<std::u16string> &names) {
            fakes.manager_calls.push_back("filter " + std::to_string(f) + " [" + names_text(names) + "]");
        };
        script_hooks.manager_setactive = [](int slot, int shown) {
            fakes.manager_calls.push_back("setactive " + std::to_string(slot) + " " + std::to_string(shown));
        };
        script_hooks.manager_selectnone = [] { fakes.manager_calls.push_back("selectnone"); };
        script_hooks.manager_selectall = [] { fakes.manager_calls.push_back("selectall"); };
        script_hooks.manager_countselected = [] { return fakes.selected; };
    }
    if (installer) {
        script_hooks.install_run = [](int kind) {
            fakes.install_runs++;
            fakes.manager_calls.push_back("install " + std::to_string(kind));
            exit_code = fakes.install_code;
        };
        script_hooks.create_restore_point = [](const char16_t *d) {
            fakes.restore_descriptions.push_back(d);
            return fakes.restore_ok;
        };
    }
}

void ScriptTest::SetUp() {
    fakes = Fakes();
    char tmpl[] = "/tmp/crvn_script_standin_XXXXXX";
    standin_ = mkdtemp(tmpl);
    fs::copy(fs::path(CRVN_SOURCE_DIR) / "tests" / "data" / "standin" / "laptop", standin_,
             fs::copy_options::recursive);
    ASSERT_TRUE(standin_load_folder(standin_.string()));
    env_set(u"TEMP", u16(cwd_.path() + "/tmp"));
}

void ScriptTest::TearDown() {
    log_stop();
    g_settings.reset_defaults();
    g_log.verbose = 511;
    g_log.echo = 0;
    manager_seam = ManagerSeam();
    manager_hooks = ManagerHooks();
    install_host = nullptr;
    need_reboot = 0; // kept for the whole process by design
    installmode = 0;
    script_hooks = ScriptHooks();
    script_glue_register();
    AppHooks fresh;
    app_hooks.bundles_create = fresh.bundles_create;
    app_hooks.bundles_destroy = fresh.bundles_destroy;
    app_hooks.managers_init = fresh.managers_init;
    app_hooks.bundle_prep = fresh.bundle_prep;
    app_hooks.thread_loadall = fresh.thread_loadall;
    app_hooks.invalidate = fresh.invalidate;
    delete_updater();
    updater_factory = nullptr;
    exit_code = 0;
    activetorrent = 1;
    env_clear_overrides();
    standin_unload();
    drive_map_clear();
    std::error_code ec;
    fs::remove_all(standin_, ec);
}

std::string ScriptTest::run(const std::string &script, const std::vector<std::u16string> &args) {
    write_all("run.txt", script);
    std::vector<std::u16string> argv{u"crvn", u"-script:run.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    set_command_line_args(argv);
    if (!app_hooks.invalidate)
        app_hooks.invalidate = fake_invalidate;
    LogCapture log;
    FdCapture out(stdout, 1);
    code_ = app_main(nullptr, nullptr, nullptr, 1);
    return log.text();
}

void expect_in_order(const std::string &text, const std::vector<std::string> &fragments) {
    size_t at = 0;
    for (const auto &f : fragments) {
        size_t p = text.find(f, at);
        if (p == std::string::npos) {
            ADD_FAILURE() << "missing (in order): \"" << f << "\"\nin:\n" << text;
            return;
        }
        at = p + f.size();
    }
}
