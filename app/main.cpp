#include "core/app.h"
#include "ui/help_window.h"
#include "ui/qthost.h"

int main(int argc, char** argv) {
    app_hooks.show_cmdline_help = show_cmdline_help;
    app_hooks.message_box = qt_error_box;
    return app_entry(argc, argv);
}
