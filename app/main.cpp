#include "core/app.h"
#include "matching/install.h"
#include "ui/help_window.h"
#include "ui/qthost.h"
#include "ui/window_helpers.h"

int main(int argc, char** argv) {
    install_register_hooks();
    app_hooks.show_cmdline_help = show_cmdline_help;
    app_hooks.message_box = qt_error_box;
    install_window_listing();
    return app_entry(argc, argv);
}
