#pragma once
// The hint popup's window: a layered, click-through, topmost pop-up that never takes the focus and
// paints whatever the process-wide popup object holds (hint text, system information, a driver
// row's comparison or candidates, the updater's status).
#include "winsys/winapi.h"

class Popup;
class PopupHost;

extern const char16_t POPUP_CLASS_NAME[]; // "classCRVPopup"

LRESULT popup_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Registers the popup's class once (false after a failure, logged); unregistering is for tests and
// the end of the GUI.
bool popup_register_class();
void popup_unregister_class();

// The popup's fonts from the theme: FONT_NAME at POPUP_FONT_SIZE (at the zoom, at least 10 pixels),
// normal and bold; and its transparency.
void popup_apply_theme(Popup &popup);

// Makes the process-wide popup (once) for host and its window owned by the main window; the window goes
// again with popup_window_close.
void popup_window_open(HWND main_window, PopupHost &host);
void popup_window_close();
