#pragma once
// The popup's view of a main window for tests: the helper main window, no key held, no keyboard panel.
#include "ui/popup.h"
#include "ui/window_helpers.h"

class HelperPopupHost : public PopupHost {
public:
    HWND mainWindow() override { return helper_main_window(); }
    bool ctrlDown() override { return false; }
    bool extendedHint() override { return false; }
    bool kbpanelActive() override { return false; }
};
inline HelperPopupHost helper_popup_host;
