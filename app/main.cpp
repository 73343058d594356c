#include "core/app.h"
#include "ui/help_window.h"

int main(int argc, char** argv) {
    app_hooks.show_cmdline_help = show_cmdline_help;
    return app_entry(argc, argv);
}
