#pragma once
// Menu services for tests: no updater and no wizard; every request is dropped.
#include "ui/menus.h"

class NullMenuServices : public MenuServices {
public:
    void run_usb_wizard(HWND) override {}
    void recreate_updater() override {}
    bool updater_exists() override { return false; }
    bool updater_seeding() override { return false; }
    void start_seeding() override {}
    void stop_seeding() override {}
};
inline NullMenuServices null_menu_services;
