#pragma once
// The main window: its procedure, the messages other threads send it, its timers, and the run of the
// GUI thread's message loop.
#include <cstdint>
#include <thread>

#include "ui/commands.h"
#include "winsys/winapi.h"

class Canvas;
class Combobox;
class ListWindow;
class MenuServices;
class WindowIface;
class wFont;
class Bundle;

enum : UINT {
    MSG_UPDATE_MENU_TEXT = WM_APP + 4,
    MSG_UPDATES_CHECKED = WM_APP + 5,
};
// The list asked for a new layout from another thread (the window runs manager_setpos on its own).
constexpr UINT MSG_RELAYOUT = WM_APP + 16;
constexpr UINT_PTR TIMER_UPDATER = 2;

// The control ids of the language and theme lists on the main window.
constexpr int MAIN_LANG_LIST_ID = 17;
constexpr int MAIN_THEME_LIST_ID = 18;

struct MainWindow {
    Canvas *canvas = nullptr;
    int mousedown_x = -1, mousedown_y = -1;
    int drag_mode = 0; // 0 none, 1 button down, 2 dragging
    bool click = false;
    int main_wx = 0, main_wy = 0;
    HWND hMain = nullptr;
    HWND hField = nullptr;
    bool space_down = false, shift_down = false; // Ctrl and the keyboard panel are in widget_keys
    int kbitem_list = 0;
    bool kbitem_scroll = false; // the list is to bring the keyboard row into view at its next paint
    int kbcolumn = 0;
    int field_wx = 0, field_wy = 0;
    int scroll_target = 0;
    Combobox *hLang = nullptr;  // MAIN_LANG_LIST_ID
    Combobox *hTheme = nullptr; // MAIN_THEME_LIST_ID
    wFont *font = nullptr;      // the main font, made on the first theme_refresh
    std::thread::id gui_thread; // the thread that made the window
    MenuServices *services = nullptr; // what its menus reach, from mainwindow_create to WM_DESTROY

    void lang_refresh();
    void tabFocus(int d);
    void arrowFocus(int d);
    void theme_refresh();

    bool defaulted = false; // the message being handled went to DefWindowProcW
    int hover_row = 0, hover_zone = 0;

    LRESULT mainwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT field_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};
extern MainWindow main_wnd;

// The extract folder of an installation started from the window, unless "-extractdir:" was given.
void set_default_extract_dir();

// Logs a window procedure call that took more than 20 ms (verbosity 0x200).
void gui_lag_check(uint64_t start, bool handled, UINT msg, const char16_t *label, const char16_t *labeld);

LRESULT mainwnd_proc_thunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT field_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The loop's key pre-handling; true swallows the message (the Alt key itself).
bool mainwindow_pretranslate(MSG *msg);

// Registers the classes, creates the window and runs the loop until it closes. services: what the
// window's menus reach; it outlives the window.
void gui(int show_cmd, MenuServices &services);
// Registers the classes and creates the main window without running the loop (tests, gui itself);
// false after a logged failure.
bool mainwindow_create(int show_cmd, MenuServices &services);
// Replaces the updater through the main window's services (a new update source, seeding stopped);
// nothing while there is no main window.
void mainwindow_restart_updater(int choice);
// Unregisters the classes in order; stops at the first that fails (logged).
bool mainwindow_unregister_classes();

// What the widgets reach in the main window: its Options dialog, the hint popup, the system-information
// menu and its combo boxes. The driver list's row menu is not built yet: it shows nothing.
class MainWindowLinks : public WidgetLinks {
public:
    // main: the window the Options dialog posts its view changes to.
    explicit MainWindowLinks(WindowIface &main) : main_(main) {}
    void options_dialog() override;
    void popup_show(int str_index, int type, int x, int y) override;
    void popup_set_item(int row) override;
    void list_contextmenu(int row, int x, int y) override;
    void sysinfo_contextmenu(int x, int y) override;
    ::Combobox *lang_combobox() override;
    ::Combobox *theme_combobox() override;

private:
    WindowIface &main_;
};

// Leaves sync_lock when the window entered it for the list's sync.
void mainwindow_sync_unlock();

// The main window as the driver lists and as the loader see it.
ListWindow &mainwindow_list_window();
WindowIface &mainwindow_iface();
