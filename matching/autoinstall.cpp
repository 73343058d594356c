#include "matching/autoinstall.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "matching/install.h"
#include "matching/manager.h"

namespace {

constexpr int SW_HIDE_VALUE = 0; // ShowWindow SW_HIDE

std::mutex g_install_mutex;
std::thread g_install_thread;
std::atomic<bool> g_install_running{false};

} // namespace

std::u16string autoinstall_finish_params(bool reboot_box, bool reboot_needed, const char16_t *finish_cmd,
                                         const char16_t *finishrb_cmd) {
    if (reboot_box)
        return u" /c Shutdown.exe -r -t 3";
    const char16_t *cmd = reboot_needed ? finishrb_cmd : finish_cmd;
    if (!cmd || !*cmd)
        return u"";
    return std::u16string(u" /c ") + cmd;
}

bool autoinstall_ends_run() {
    return (g_settings.flags & (FLAG_AUTOCLOSE | FLAG_NOGUI)) != 0;
}

void Manager::manager_autoinstall() {
    if (!(g_settings.flags & FLAG_AUTOINSTALL)) {
        int finished = 3;
        installmode.compare_exchange_strong(finished, 0);
        return;
    }
    // A list that arrives while a pass runs or stops changes nothing: the pass ends by itself and
    // the sync after it decides.
    const int mode = installmode;
    if (mode != 0 && mode != 3)
        return;
    ListWindow &w = window_;
    const bool reboot_box = w.read_reboot_checkbox();
    if (!reboot_box)
        manager_selectall();
    const int found = manager_countselected();
    if (mode == 3)
        log_info("Autoinstall rescan: %d found\n", found);
    if (found == 0) {
        // Nothing left to install (or nothing chosen, with the reboot box on): finish.
        g_settings.flags &= ~uint32_t(FLAG_AUTOINSTALL);
        installmode = 0;
        std::u16string params = autoinstall_finish_params(reboot_box, need_reboot != 0, g_settings.finish_cmd,
                                                          g_settings.finishrb_cmd);
        if (!params.empty())
            links_.run(u"cmd", params.c_str(), SW_HIDE_VALUE, false);
        if (autoinstall_ends_run())
            w.post_close();
        return;
    }
    // "CRVN" in this system's temporary folder, as for every other start (unless "-extractdir:").
    install_default_extract_dir();
    start_install_thread(links_, 1);
}

bool start_install_thread(int mode) {
    Manager *shown = manager_g.load();
    if (!shown) {
        log_error("ERROR in start_install_thread: no install thread\n");
        return false;
    }
    return start_install_thread(shown->links(), mode);
}

bool start_install_thread(ManagerLinks &links, int mode) {
    std::lock_guard<std::mutex> lk(g_install_mutex);
    if (g_install_running) {
        log_error("ERROR in start_install_thread: an installation is already running\n");
        return false;
    }
    std::function<void()> body = links.install_body();
    if (!body) {
        log_error("ERROR in start_install_thread: no install thread\n");
        return false;
    }
    if (g_install_thread.joinable())
        g_install_thread.join(); // the earlier run has ended; collect its thread
    // The program joins the run at its end (a thread object still joinable at exit would abort it).
    static const bool join_at_exit = std::atexit(install_thread_join) == 0;
    (void)join_at_exit;
    install_flags = mode;
    g_install_running = true;
    g_install_thread = std::thread([body] {
        body();
        g_install_running = false;
    });
    return true;
}

bool install_thread_running() {
    return g_install_running;
}

void install_thread_join() {
    std::lock_guard<std::mutex> lk(g_install_mutex);
    if (g_install_thread.joinable())
        g_install_thread.join();
}
