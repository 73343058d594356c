#pragma once
// The main window's menus: the program's part of the system menu with its updates and tools
// submenus, the system-information context menu, and what each of their commands does.
#include <string>

#include "winsys/menu.h"
#include "winsys/winapi.h"

class State;

// System-menu command ids.
enum SysMenuId : UINT {
    IDM_ABOUT = 16,
    IDM_OPENLOGS = 17,
    IDM_DRVDIR = 19,
    IDM_SEED = 20,
    IDM_UPDATES = 21,
    IDM_UPDATES_CRVN = 22,
    IDM_UPDATES_DRIVERS = 23,
    IDM_TOOLS = 24,
    IDM_WELCOME = 25,
    IDM_TRANSLATE = 26,
    IDM_DEVICEMNG = 29,
    IDM_SYSPROPS = 50,
    IDM_COMPMNG = 51,
    IDM_SYSPROT = 52,
    IDM_DEVICEPRNT = 53,
    IDM_SYSCONTROL = 54,
    IDM_RESTORE = 55,
    IDM_SYSPROPS_ADV = 57,
    IDM_USBWIZARD = 10000,
};

// Context-menu command ids (system information and driver-list rows).
enum ContextMenuId : UINT {
    IDC_ROW_TOGGLE = 23,
    IDC_ROW_EXPAND = 24,
    IDC_ROW_OPENINF = 25,
    IDC_ROW_LOCATEINF = 26,
    IDC_SYS_32 = 27,
    IDC_SYS_64 = 28,
    IDC_SYS_DEVICEMNG = 29,
    IDC_SYS_DISINSTALL = 30,
    IDC_SYS_DISRESTPNT = 31,
    IDC_SYS_DETECT = 58,
    IDC_HWID_CLIP = 100,   // + ID number
    IDC_HWID_SEARCH = 200, // + ID number
    IDC_WINVER = 1000,     // + version row
};

// What the menus reach above the window layer: the USB drive wizard and the updater's life.
class MenuServices {
public:
    virtual ~MenuServices() = default;
    // Creates the USB drive wizard, runs it over owner and deletes it.
    virtual void run_usb_wizard(HWND owner) = 0;
    // Deletes the current updater and makes a new one for the active torrent, which starts its check.
    virtual void recreate_updater() = 0;
    virtual bool updater_exists() = 0;
    virtual bool updater_seeding() = 0;
    virtual void start_seeding() = 0;
    virtual void stop_seeding() = 0;
};

// Inserts one item at the top of a menu; nothing without a menu.
void menu_insert_item(HMENU menu, UINT mask, UINT id, UINT type, UINT state, HMENU submenu,
                      const char16_t *text);
// Sets the state and text of the item with command id; nothing without a menu or such an item.
void menu_set_item(HMENU menu, UINT mask, UINT id, UINT state, const char16_t *text);

// "&" doubled, so that a menu shows the ampersands.
std::u16string escape_menu_text(const char16_t *text);
// "&" as "%26" and "\" as "%5C" (a hardware ID in a search address).
std::u16string escape_url(const char16_t *text);

// The online driver catalogue's address (the "-catalog_url:" setting; none is built in).
void set_catalog_url(const std::u16string &url);
// The online driver catalogue's search address for a hardware ID: the catalogue's address followed
// by "search.aspx?q=" and the escaped ID; empty when no catalogue is set.
std::u16string catalogue_search_url(const char16_t *hwid);

// (Re)builds the program's items of hwnd's system menu in the current language.
void sysmenu_build(HWND hwnd);
// Menu handles of the system menu's submenus (nullptr before the first build).
HMENU sysmenu_updates();
HMENU sysmenu_tools();

// The system-information context menu at client point (x, y) of the main window, for the shown
// state; the choice arrives as WM_COMMAND.
void sysinfo_contextmenu(HWND hwnd, const State *state, int x, int y);
// The menu itself (built, not shown); the caller destroys it. Tests read it.
HMENU sysinfo_menu_build(const State *state);

// Replaces the updater: the seeding item disabled, FLAG_CHECKUPDATES set, a new updater for choice
// (when above 0 it becomes the torrent choice) through services, the update items checked by the
// torrent choice.
void updater_restart(int choice, MenuServices &services);
// WM_APP+5: result = newest release * 256 + updated driverpacks.
void on_updates_checked(HWND hwnd, int result, MenuServices &services);
// Starts the translation tool with the language file chosen in the language list.
void run_translation_tool(HWND hwnd);

// WM_SYSCOMMAND and WM_COMMAND of the main window; false for ids the menus do not serve. The system
// menu's updater and wizard items go through services.
bool mainwnd_syscommand(HWND hwnd, UINT id, MenuServices &services);
bool mainwnd_menucommand(HWND hwnd, UINT id);
