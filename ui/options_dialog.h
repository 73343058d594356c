#pragma once
// The Options dialog (resource 303, procedure winMain) with its four tab pages (400 view, 500
// updates, 600 paths, 700 advanced; procedure options_page_proc). The scale and the driverpack-name
// display apply while the dialog is open; the rest is stored on OK.
#include "winsys/winapi.h"

class WindowIface;

constexpr int IDD_OPTIONS = 303;
constexpr int IDD_OPTIONS_VIEW = 400;
constexpr int IDD_OPTIONS_UPDATES = 500;
constexpr int IDD_OPTIONS_PATHS = 600;
constexpr int IDD_OPTIONS_ADVANCED = 700;
constexpr int IDC_OPTIONS_TAB = 312;
// The main window's message that re-applies the theme at the current scale.
constexpr UINT MSG_APPLY_SCALE = 0x8000 + 3;

INT_PTR winMain(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR options_page_proc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
BOOL mirror_child_proc(HWND ctl, LPARAM lp);
void mirror_child(HWND ctl);

// The page windows while the dialog exists (nullptr otherwise), index 0 to 3.
HWND options_page(int index);

// Registers the dialog's templates.
void register_options_dialog();
// Opens the dialog modally over the main window, which its view changes are posted to; its result.
INT_PTR show_options_dialog(WindowIface &main);
