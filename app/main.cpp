#include "core/app.h"
#include "matching/install.h"

int main(int argc, char** argv) {
    install_register_hooks();
    return app_entry(argc, argv);
}
