#include "core/app.h"
#include "inventory/winver.h"
#include "matching/bundle.h"
#include "matching/install.h"

namespace {

int winver_row_version(int row) {
    return winver_get_version(row);
}

} // namespace

int main(int argc, char **argv) {
    install_register_hooks();
    bundle_register_hooks(app_hooks);
    app_hooks.winver_find = winver_find;
    app_hooks.winver_version = winver_row_version;
    return app_entry(argc, argv);
}
