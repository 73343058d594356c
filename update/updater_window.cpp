// The updater's view of the program's main window, through the window helpers.
#include "update/updater_window.h"

#include "ui/mainwindow.h"
#include "ui/menus.h"
#include "ui/updater_iface.h"
#include "ui/window_helpers.h"
#include "update/update_dialog.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"

namespace {

void post_main(UINT msg, LPARAM lp) {
    if (HWND w = helper_main_window())
        PostMessageW(w, msg, 0, lp);
}

class MainUpdaterWindow : public UpdaterWindow {
public:
    void seeding_changed(bool on) override { post_main(WM_APP + 4, on ? 1 : 0); }
    void updates_checked(int result) override { post_main(WM_APP + 5, result); }
    void close_main() override { post_main(WM_CLOSE, 0); }
    void start_timer(int id, int ms) override {
        if (HWND w = helper_main_window())
            SetTimer(w, UINT_PTR(id), UINT(ms), nullptr);
    }
    void flash() override {
        if (HWND w = helper_main_window())
            FlashWindow(w, TRUE);
    }
    void taskbar_progress(bool on, uint64_t done, uint64_t total) override {
        ::taskbar_progress(on, done, total);
    }
    void repaint_main() override { redrawmainwnd(); }
    void repaint_list() override { redrawfield(); }
    int show_update_dialog(UpdateDialogHost &host) override {
        HWND w = helper_main_window();
        return w ? int(update_dialog_show(w, host)) : 0;
    }
    void restart_updater() override { mainwindow_restart_updater(0); }
};

} // namespace

UpdaterWindow &main_updater_window() {
    static MainUpdaterWindow window;
    return window;
}
