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

std::string names_text(const std::vector<std::u16string> &names) {
    std::string out;
    for (const auto &n : names)
        out += (out.empty() ? "" : ",") + utf8(n);
    return out;
}

} // namespace

FakeScriptLinks script_links;

void *FakeScriptLinks::bundles_create() {
    if (real_loader)
        return glue.bundles_create();
    if (!loader)
        return nullptr;
    fakes.pair = new FakePair;
    return fakes.pair;
}

void FakeScriptLinks::bundles_destroy(void *b) {
    if (real_loader)
        return glue.bundles_destroy(b);
    delete static_cast<FakePair *>(b);
    fakes.pair = nullptr;
}

void FakeScriptLinks::managers_init(void *b) {
    if (real_loader)
        return glue.managers_init(b);
    fakes.manager_calls.push_back("init");
}

void FakeScriptLinks::bundle_prep(void *b) {
    if (real_loader)
        return glue.bundle_prep(b);
    static_cast<FakePair *>(b)->state.getsysinfo_fast();
}

// One load as the loader does it under "-nogui": wait for the request, scan, bind the matcher.
unsigned FakeScriptLinks::thread_loadall(void *b) {
    if (real_loader)
        return glue.thread_loadall(b);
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

void FakeScriptLinks::invalidate(int bits) {
    if (real_loader)
        return glue.invalidate(bits);
    fakes.invalidated.push_back(bits);
    if (bundle_event)
        bundle_event->raise();
}

Matcher *FakeScriptLinks::shown_matcher(void *b) {
    if (!loader)
        return glue.shown_matcher(b);
    return b ? &static_cast<FakePair *>(b)->matcher : nullptr;
}

void FakeScriptLinks::manager_filter(int f, const std::vector<std::u16string> &names) {
    if (!manager)
        return glue.manager_filter(f, names);
    fakes.manager_calls.push_back("filter " + std::to_string(f) + " [" + names_text(names) + "]");
}

void FakeScriptLinks::manager_setactive(int slot, int shown) {
    if (!manager)
        return glue.manager_setactive(slot, shown);
    fakes.manager_calls.push_back("setactive " + std::to_string(slot) + " " + std::to_string(shown));
}

void FakeScriptLinks::manager_selectnone() {
    if (!manager)
        return glue.manager_selectnone();
    fakes.manager_calls.push_back("selectnone");
}

void FakeScriptLinks::manager_selectall() {
    if (!manager)
        return glue.manager_selectall();
    fakes.manager_calls.push_back("selectall");
}

int FakeScriptLinks::manager_countselected() {
    return manager ? fakes.selected : glue.manager_countselected();
}

void FakeScriptLinks::manager_release() {
    glue.manager_release();
}

void FakeScriptLinks::install_run(int kind) {
    if (!installer)
        return glue.install_run(kind);
    fakes.install_runs++;
    fakes.manager_calls.push_back("install " + std::to_string(kind));
    exit_code = fakes.install_code;
}

bool FakeScriptLinks::create_restore_point(const char16_t *d) {
    if (!installer)
        return glue.create_restore_point(d);
    fakes.restore_descriptions.push_back(d);
    return fakes.restore_ok;
}

void install_fakes(bool loader, bool manager, bool installer) {
    script_links.loader = loader;
    script_links.manager = manager;
    script_links.installer = installer;
}

uint32_t run_script_mode(ScriptLinks &links) {
    printf("\nCorvane v1.17.7 (64bit)\n\n\n");
    Script s(links);
    if (!s.load())
        return 0;
    bundle_event = create_event(false);
    s.run();
    delete bundle_event;
    bundle_event = nullptr;
    return 0;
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
    need_reboot = 0; // kept for the whole process by design
    installmode = 0;
    script_links.loader = script_links.manager = script_links.installer = script_links.real_loader = false;
    script_links.updater.delete_updater();
    script_links.make_updater = nullptr;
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
    LogCapture log;
    FdCapture out(stdout, 1);
    code_ = run_script_mode(script_links);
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
