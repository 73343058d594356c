// The main window's system menu and system-information menu, and the commands they send.
#include "ui/menus.h"

#include "core/app.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "inventory/state.h"
#include "inventory/winver.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "platform/cmdline.h"
#include "ui/about_dialog.h"
#include "ui/lang_keys.h"
#include "ui/mainwindow.h"
#include "ui/popup.h"
#include "ui/vault.h"
#include "ui/window_services.h"
#include "winsys/controls.h"
#include "winsys/desktop.h"
#include "winsys/dialog.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

HMENU g_sysmenu = nullptr;
int g_sysmenu_base = -1; // the standard items' count when the menu was first taken
HMENU g_tools = nullptr, g_updates = nullptr;

constexpr int SW_HIDE_ = 0, SW_SHOW_ = 5;

void insert_text(HMENU m, UINT id, int key, UINT state = MFS_ENABLED, HMENU sub = nullptr) {
    UINT mask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | (sub ? MIIM_SUBMENU : 0);
    menu_insert_item(m, mask, id, MFT_STRING, state, sub, lang_text(key));
}

void insert_separator(HMENU m) {
    menu_insert_item(m, MIIM_FTYPE, 0, MFT_SEPARATOR, 0, nullptr, nullptr);
}

// Items 22 and 23 checked by the torrent choice (both unchecked for 0).
void check_update_items() {
    menu_set_item(g_updates, MIIM_STATE, IDM_UPDATES_CRVN, activetorrent == 1 ? MFS_CHECKED : MFS_UNCHECKED,
                  nullptr);
    menu_set_item(g_updates, MIIM_STATE, IDM_UPDATES_DRIVERS,
                  activetorrent == 2 ? MFS_CHECKED : MFS_UNCHECKED, nullptr);
}

void request(int bits) {
    invalidate(bits);
}

Manager *shown() {
    return manager_g.load();
}

int run(const char16_t *program, const char16_t *params, int show) {
    return System::Run(program, params, show, false);
}

void choose_driverpack_folder() {
    char16_t path[SETTINGS_TEXT];
    str16_copy(path, SETTINGS_TEXT, g_settings.drpext_dir);
    if (System::choose_folder(desktop_window_services(), path, lang_text(STR_DRVDIR))) {
        str16_copy(g_settings.drpext_dir, SETTINGS_TEXT, path);
        request(LOAD_INDEXES | LOAD_NEWLIST);
    }
}

void start_system_restore() {
    char16_t tool[] = u"%windir%\\system32\\restore\\rstrui.exe";
    std::u16string path = System::expand_path(tool);
    if (System::file_exists(path.c_str()))
        run(u"cmd", (u"/c " + path).c_str(), SW_HIDE_);
    else
        System::Run64(u"%windir%\\System32\\rstrui.exe", u"", 1, false);
}

// The row the context menus act on: the one the hint popup names.
size_t popup_row() {
    return g_popup && g_popup->item > 0 ? size_t(g_popup->item) : 0;
}

void repaint_list() {
    if (main_wnd.hField)
        InvalidateRect(main_wnd.hField, nullptr, FALSE);
}

bool started_without_arguments() {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    LocalFree(argv);
    return argc <= 1;
}

} // namespace

void set_catalog_url(const std::u16string &url) {
    str16_copy(catalog_url_setting, SETTINGS_TEXT, url.c_str());
}

void menu_insert_item(HMENU menu, UINT mask, UINT id, UINT type, UINT state, HMENU submenu,
                      const char16_t *text) {
    if (!menu)
        return;
    MENUITEMINFOW mi;
    mi.fMask = mask;
    mi.fType = type;
    mi.fState = state;
    mi.wID = id;
    mi.hSubMenu = submenu;
    std::u16string t = text ? text : u"";
    mi.dwTypeData = t.data();
    mi.cch = UINT(t.size());
    InsertMenuItemW(menu, 0, TRUE, &mi);
}

void menu_set_item(HMENU menu, UINT mask, UINT id, UINT state, const char16_t *text) {
    if (!menu)
        return;
    MENUITEMINFOW mi;
    mi.fMask = MIIM_STATE;
    if (!GetMenuItemInfoW(menu, id, FALSE, &mi))
        return;
    mi.fMask = mask;
    mi.fState = state;
    std::u16string t = text ? text : u"";
    mi.dwTypeData = t.data();
    mi.cch = UINT(t.size());
    SetMenuItemInfoW(menu, id, FALSE, &mi);
}

std::u16string escape_menu_text(const char16_t *text) {
    std::u16string out;
    for (const char16_t *p = text; p && *p; p++) {
        out += *p;
        if (*p == u'&')
            out += u'&';
    }
    return out;
}

std::u16string escape_url(const char16_t *text) {
    std::u16string out;
    for (const char16_t *p = text; p && *p; p++) {
        if (*p == u'&')
            out += u"%26";
        else if (*p == u'\\')
            out += u"%5C";
        else
            out += *p;
    }
    return out;
}

std::u16string catalogue_search_url(const char16_t *hwid) {
    if (!catalog_url_setting[0])
        return {};
    std::u16string url = catalog_url_setting;
    if (url.back() != u'/')
        url += u'/';
    return url + u"search.aspx?q=" + escape_url(hwid);
}

HMENU sysmenu_updates() {
    return g_updates;
}

HMENU sysmenu_tools() {
    return g_tools;
}

void sysmenu_build(HWND hwnd) {
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    if (!sys)
        return;
    if (sys != g_sysmenu || g_sysmenu_base < 0) {
        g_sysmenu = sys;
        g_sysmenu_base = GetMenuItemCount(sys);
    }
    // The program's items were inserted at the top: remove them, their submenus with them.
    while (GetMenuItemCount(sys) > g_sysmenu_base)
        DeleteMenu(sys, 0, MF_BYPOSITION);

    g_tools = CreatePopupMenu();
    const std::pair<UINT, int> tools[] = {
        {IDM_COMPMNG, STR_SYST_COMPMNG},     {IDM_DEVICEMNG, STR_SYS_DEVICEMNG},
        {IDM_SYSPROPS, STR_REST_SYSPROPS},   {IDM_SYSPROPS_ADV, STR_SYSPROPS_ADV},
        {IDM_SYSPROT, STR_SYST_SYSPROT},     {IDM_RESTORE, STR_SYST_REST},
        {IDM_SYSCONTROL, STR_SYST_SYSCONTROL}, {IDM_DEVICEPRNT, STR_SYST_DEVICEPRNT},
    };
    for (int i = int(std::size(tools)) - 1; i >= 0; i--)
        insert_text(g_tools, tools[i].first, tools[i].second);

    g_updates = CreatePopupMenu();
    insert_text(g_updates, IDM_UPDATES_DRIVERS, STR_UPDATES_DRIVERS);
    insert_text(g_updates, IDM_UPDATES_CRVN, STR_UPDATES_CRVN);
    insert_separator(g_updates);
    insert_text(g_updates, IDM_SEED, STR_SYST_START_SEED, MFS_DISABLED | MFS_GRAYED);

    insert_separator(sys);
    insert_text(sys, IDM_ABOUT, STR_SYST_ABOUT);
    insert_text(sys, IDM_TRANSLATE, STR_SYST_TRANSLATE);
    insert_text(sys, IDM_USBWIZARD, STR_SYST_USBWIZARD);
    insert_text(sys, IDM_DRVDIR, STR_DRVDIR);
    insert_text(sys, IDM_OPENLOGS, STR_OPENLOGS);
    insert_text(sys, IDM_TOOLS, STR_TOOLS, MFS_ENABLED, g_tools);
    insert_text(sys, IDM_UPDATES, STR_UPDATES, MFS_ENABLED, g_updates);
    menu_insert_item(sys, MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING, IDM_WELCOME, MFT_STRING, MFS_ENABLED,
                     nullptr, u"Welcome");
    check_update_items();
}

HMENU sysinfo_menu_build(const State *state) {
    int checked = -1;
    int arch64 = 0;
    if (state) {
        arch64 = state->getArchitecture() != 0;
        if (g_settings.virtual_os_version >= int(IDC_WINVER)) {
            checked = g_settings.virtual_os_version - int(IDC_WINVER);
        } else {
            int major = 0, minor = 0;
            state->getWinVer(&major, &minor);
            int type = state->getProductType();
            int server = type == 2 || type == 3;
            for (int i = 0; i < winver_count; i++)
                if (winver_get_version(i) == major * 10 + minor && winver_get_server(i) == server) {
                    checked = i;
                    break;
                }
        }
    }
    HMENU versions = CreatePopupMenu();
    for (int i = winver_count - 1; i >= 0; i--)
        menu_insert_item(versions, MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING, IDC_WINVER + UINT(i),
                         MFT_STRING, i == checked ? MFS_CHECKED : MFS_UNCHECKED, nullptr,
                         winver_get_name(u"", i));

    HMENU m = CreatePopupMenu();
    auto flag = [](uint32_t f) { return (g_settings.flags & f) ? MFS_CHECKED : MFS_UNCHECKED; };
    insert_text(m, IDC_SYS_DISRESTPNT, STR_SYS_DISRESTPNT, flag(FLAG_NORESTOREPNT));
    insert_text(m, IDC_SYS_DISINSTALL, STR_SYS_DISINSTALL, flag(FLAG_DISABLEINSTALL));
    insert_separator(m);
    insert_text(m, IDC_SYS_DEVICEMNG, STR_SYS_DEVICEMNG);
    insert_separator(m);
    insert_text(m, IDC_SYS_DETECT, STR_SYS_DETECT);
    insert_text(m, IDC_SYS_64, STR_SYS_64, state && arch64 ? MFS_CHECKED : MFS_UNCHECKED);
    insert_text(m, IDC_SYS_32, STR_SYS_32, state && !arch64 ? MFS_CHECKED : MFS_UNCHECKED);
    insert_text(m, 0, STR_SYS_WINVER, MFS_ENABLED, versions);
    return m;
}

void sysinfo_contextmenu(HWND hwnd, const State *state, int x, int y) {
    HMENU m = sysinfo_menu_build(state);
    desktop().set_foreground(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) {
        RECT c{};
        GetClientRect(hwnd, &c);
        x = c.right - x;
    }
    TrackPopupMenu(m, TPM_LEFTBUTTON, r.left + x, r.top + y, 0, hwnd, nullptr);
    DestroyMenu(m);
}

void updater_restart(int choice, MenuServices &services) {
    menu_set_item(g_updates, MIIM_STATE | MIIM_STRING, IDM_SEED, MFS_DISABLED | MFS_GRAYED,
                  lang_text(STR_SYST_START_SEED));
    menu_set_item(g_updates, MIIM_STATE, IDM_UPDATES_CRVN, MFS_UNCHECKED, nullptr);
    menu_set_item(g_updates, MIIM_STATE, IDM_UPDATES_DRIVERS, MFS_UNCHECKED, nullptr);
    g_settings.flags |= FLAG_CHECKUPDATES;
    if (choice > 0)
        activetorrent = choice;
    services.recreate_updater();
    check_update_items();
}

void on_updates_checked(HWND hwnd, int result, MenuServices &services) {
    menu_set_item(g_updates, MIIM_STATE, IDM_SEED, MFS_ENABLED, nullptr);
    check_update_items();
    if (!first_update_check)
        return;
    std::u16string drp = std::u16string(g_settings.drp_dir) + u"\\*.*";
    std::u16string idx = std::u16string(g_settings.index_dir) + u"\\*.*";
    if (!System::file_exists_mask(drp.c_str()) && !System::file_exists_mask(idx.c_str()) &&
        started_without_arguments()) {
        first_update_check = 0;
        show_welcome_dialog(hwnd);
        return;
    }
    int newest = result >> 8, packs = result & 0xFF;
    if (newest > System::latest_release_number(64) || packs != 0) {
        first_update_check = 0;
    } else if (activetorrent == 1) {
        first_update_check = 0;
        updater_restart(2, services);
    }
}

void run_translation_tool(HWND hwnd) {
    std::u16string path;
    HWND list = GetDlgItem(hwnd, 17);
    int i = list ? int(SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1;
    if (i >= 0 && g_vault_lang)
        path = g_vault_lang->pathAt(i);
    run(u"CRVNTranslationTool.exe", path.c_str(), 1);
}

bool mainwnd_syscommand(HWND hwnd, UINT id, MenuServices &services) {
    switch (id) {
    case IDM_ABOUT:
        show_about_dialog(hwnd);
        return true;
    case IDM_OPENLOGS:
        desktop().open_url(g_settings.log_dir_expanded[0] ? g_settings.log_dir_expanded : g_settings.log_dir);
        return true;
    case IDM_DRVDIR:
        choose_driverpack_folder();
        return true;
    case IDM_SEED:
        if (services.updater_exists())
            services.updater_seeding() ? services.stop_seeding() : services.start_seeding();
        return true;
    case IDM_UPDATES_CRVN:
    case IDM_UPDATES_DRIVERS:
        first_update_check = 0;
        updater_restart(id == IDM_UPDATES_CRVN ? 1 : 2, services);
        return true;
    case IDM_WELCOME:
        show_welcome_dialog(hwnd);
        return true;
    case IDM_TRANSLATE:
        run_translation_tool(hwnd);
        return true;
    case IDM_DEVICEMNG:
        run(u"devmgmt.msc", u"", SW_SHOW_);
        return true;
    case IDM_SYSPROPS:
        System::RunControl64(u"system");
        return true;
    case IDM_DEVICEPRNT:
        System::RunControl64(u"/name Microsoft.DevicesAndPrinters");
        return true;
    case IDM_SYSCONTROL:
        System::RunControl64(u"");
        return true;
    case IDM_COMPMNG:
        run(u"compmgmt.msc", u"", SW_SHOW_);
        return true;
    case IDM_SYSPROT:
        System::Run64(u"%windir%\\System32\\SystemPropertiesProtection.exe", u"", 1, false);
        return true;
    case IDM_SYSPROPS_ADV:
        System::Run64(u"SystemPropertiesAdvanced", u"", 1, false);
        return true;
    case IDM_RESTORE:
        start_system_restore();
        return true;
    case IDM_USBWIZARD:
        services.run_usb_wizard(hwnd);
        return true;
    default:
        return false;
    }
}

bool mainwnd_menucommand(HWND, UINT id) {
    Manager *m = shown();
    size_t row = popup_row();
    if (id >= IDC_WINVER && id < IDC_WINVER + winver_count) {
        log_info("Virtual OS Version: %S\n\n", winver_get_name(u"", int(id - IDC_WINVER)));
        g_settings.virtual_os_version = int(id);
        request(LOAD_SYSINFO | LOAD_NEWLIST);
        return true;
    }
    if (id >= IDC_HWID_CLIP && id < IDC_HWID_CLIP + 100) {
        if (m)
            desktop().set_clipboard_text(m->manager_gethwid(row, int(id % 100)));
        return true;
    }
    if (id >= IDC_HWID_SEARCH && id < IDC_HWID_SEARCH + 100) {
        std::u16string url = m ? catalogue_search_url(m->manager_gethwid(row, int(id % 100)).c_str()) : u"";
        if (!url.empty())
            desktop().open_url(url);
        return true;
    }
    switch (id) {
    case IDC_ROW_TOGGLE:
        if (m && row)
            m->manager_toggle(row);
        repaint_list();
        return true;
    case IDC_ROW_EXPAND:
        if (row == SLOT_RESTOREPOINT) {
            run(u"cmd", u"/c %windir%\\system32\\restore\\rstrui.exe", SW_HIDE_);
            run(u"cmd", u"/c %windir%\\Sysnative\\rstrui.exe", SW_HIDE_);
            run(u"cmd", u"/c rstrui.exe", SW_HIDE_);
        } else if (m && row) {
            m->manager_expand(row, 0);
        }
        return true;
    case IDC_ROW_OPENINF:
    case IDC_ROW_LOCATEINF:
        if (m && row)
            m->manager_openinf(row, int(id));
        return true;
    case IDC_SYS_32:
    case IDC_SYS_64:
        g_settings.virtual_arch = id == IDC_SYS_32 ? 32 : 64;
        request(LOAD_SYSINFO | LOAD_NEWLIST);
        return true;
    case IDC_SYS_DEVICEMNG:
        run(u"devmgmt.msc", u"", SW_SHOW_);
        return true;
    case IDC_SYS_DISINSTALL:
        g_settings.flags ^= FLAG_DISABLEINSTALL;
        return true;
    case IDC_SYS_DISRESTPNT: {
        bool was_off = g_settings.flags & FLAG_NORESTOREPNT;
        g_settings.flags ^= FLAG_NORESTOREPNT;
        if (m) {
            if (was_off)
                m->manager_setactive(SLOT_RESTOREPOINT, 1);
            m->manager_set_restorepoint(false);
        }
        return true;
    }
    case IDC_SYS_DETECT:
        g_settings.virtual_os_version = 0;
        g_settings.virtual_arch = 0;
        request(LOAD_SYSINFO | LOAD_NEWLIST);
        return true;
    default:
        return false;
    }
}
