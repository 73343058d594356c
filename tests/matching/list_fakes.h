#pragma once
// Do-nothing neighbours for a driver list made by a test: links with the answers of a list without a
// program around it, texts without a language over the built-in theme's layout values, and a window
// that keeps the default answers.
#include <functional>

#include "core/system.h"
#include "matching/list_texts.h"
#include "matching/manager.h"

namespace listfakes {

// The built-in theme's values of the variables the list lays out with.
inline int builtin_theme(int index) {
    using namespace themevar;
    switch (index) {
    case DRVITEM_WX:
        return -10;
    case DRVITEM_WY:
        return 40;
    case DRVITEM_OFSX:
        return 10;
    case DRVITEM_OFSY:
        return 5;
    case DRVITEM_LINE_INTEND:
        return 30;
    case DRVITEM_LINE_WIDTH:
        return 3;
    case DRVITEM_DIST_Y0:
        return 43;
    case DRVITEM_DIST_Y1:
        return 43;
    case DRVITEM_DIST_Y2:
        return 0;
    case ITEM_CHECKBOX_OFS_X:
        return 5;
    case ITEM_CHECKBOX_OFS_Y:
        return 7;
    case ITEM_CHECKBOX_SIZE:
        return 25;
    case ITEM_ICON_OFS_X:
        return 31;
    case ITEM_ICON_OFS_Y:
        return 2;
    case ITEM_ICON_SIZE:
        return 28;
    case ITEM_TEXT_OFS_X:
        return 64;
    case ITEM_TEXT_OFS_Y:
        return 3;
    case ITEM_TEXT_DIST_Y:
        return 16;
    default:
        return 0;
    }
}

// No updater (paused), System Restore off, no request bits, no install thread; programs run.
struct NullManagerLinks : ManagerLinks {
    void updater_populate_list(int) override {}
    bool updater_is_paused() override { return true; }
    bool restore_enabled(const State &) override { return false; }
    int run(const char16_t *prog, const char16_t *params, int show, bool wait) override {
        return System::Run(prog, params, show, wait);
    }
    uint32_t load_request() override { return 0; }
    void load_request_clear(uint32_t) override {}
    void sync_unlock() override {}
    std::function<void()> install_body() override { return {}; }
};
inline NullManagerLinks null_links;

// No language texts; the built-in theme's values of the list's variables.
struct BuiltinListTexts : ListTexts {
    const char16_t *text(int) const override { return nullptr; }
    int theme(int index) const override { return builtin_theme(index); }
};
inline BuiltinListTexts builtin_texts;

// Asks nothing of a window: no repaints, timers or closing; no scroll state.
struct NullListWindow : ListWindow {};
inline NullListWindow null_window;

} // namespace listfakes
