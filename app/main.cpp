#include "core/app.h"
#include "database/console7z.h"
#include "inventory/winver.h"
#include "matching/bundle.h"

namespace {

int winver_row_version(int row) {
    return winver_get_version(row);
}

} // namespace

int main(int argc, char **argv) {
    bundle_register_hooks(app_hooks);
    app_hooks.init_7zip = init_7zip;
    app_hooks.archiver = console7z_main_cmdline;
    app_hooks.winver_find = winver_find;
    app_hooks.winver_version = winver_row_version;
    return app_entry(argc, argv);
}
