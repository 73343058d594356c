// The Options dialog: templates, filling the pages from the settings, live scale and name display,
// storing on OK, and the right-to-left mirroring of its controls.
#include "matching/manager.h" // before Qt (its "slots" macro)

#include "ui/mainwindow.h"
#include "ui/menus.h"
#include "ui/options_dialog.h"

#include <algorithm>
#include <cstdio>

#include "core/console.h"
#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "matching/window_iface.h"
#include "ui/commands.h"
#include "ui/lang_keys.h"
#include "ui/updater_iface.h"
#include "ui/window_helpers.h"
#include "winsys/controls.h"
#include "winsys/dialog.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

// One set for the whole process, so the helpers below take a page index instead of a window.
// init_dialog fills it and WM_DESTROY empties it.
HWND g_pages[4] = {};
HWND g_tab = nullptr;

// This order is also the order of the tabs: init_dialog inserts tab i for page i, and
// show_selected_page compares the selected tab's index with the page index directly. The first
// argument of helpers such as set_text and checked is the same index.
constexpr int PAGE_IDS[4] = {IDD_OPTIONS_VIEW, IDD_OPTIONS_UPDATES, IDD_OPTIONS_PATHS, IDD_OPTIONS_ADVANCED};

// DS_CONTROL makes the page behave as part of the surrounding dialog, so that the Tab key moves
// between the page's controls and the dialog's own. init_dialog later replaces the size given here
// with one that fits the tab control.
DlgTemplate page_template(std::vector<DlgItemTemplate> items) {
    DlgTemplate t;
    t.style = WS_CHILD | DS_CONTROL;
    t.cx = 247;
    t.cy = 187;
    t.items = std::move(items);
    return t;
}

// Most texts are left empty because set_texts fills them in the current language each time the
// dialog opens. Ids are unique across the pages, which lets one procedure serve them all.
void register_templates() {
    DlgTemplate main;
    main.caption = u"Options";
    main.cx = 263;
    main.cy = 261;
    main.style |= DS_CENTER;
    main.items = {
        {IDOK, DlgKind::DefButton, 152, 238, 50, 14, u"OK"},
        {IDCANCEL, DlgKind::Button, 205, 238, 50, 14, u"Cancel"},
        {IDC_OPTIONS_TAB, DlgKind::TabControl, 5, 5, 253, 220, u""},
    };
    register_dialog_template(IDD_OPTIONS, main);

    // WS_GROUP on 402 and again on 405 encloses the three radio buttons 402 to 404 in a group of
    // their own, so choosing one clears just the other two.
    register_dialog_template(IDD_OPTIONS_VIEW,
                             page_template({
                                 {401, DlgKind::GroupBox, 5, 5, 235, 55, u""},
                                 {402, DlgKind::AutoRadioButton, 10, 17, 220, 10, u"", WS_GROUP | WS_TABSTOP},
                                 {403, DlgKind::AutoRadioButton, 10, 30, 220, 10, u""},
                                 {404, DlgKind::AutoRadioButton, 10, 43, 220, 10, u""},
                                 {405, DlgKind::GroupBox, 5, 65, 235, 85, u"", WS_GROUP},
                                 {406, DlgKind::Static, 10, 77, 220, 16, u""},
                                 {407, DlgKind::Button, 180, 96, 50, 14, u""},
                                 {408, DlgKind::Trackbar, 10, 115, 225, 15, u""},
                                 {410, DlgKind::Static, 15, 132, 100, 10, u""},
                                 {409, DlgKind::Static, 130, 132, 100, 10, u"", SS_RIGHT},
                                 {411, DlgKind::GroupBox, 5, 155, 235, 30, u""},
                                 {412, DlgKind::Static, 10, 169, 165, 10, u""},
                                 {413, DlgKind::Edit, 180, 167, 50, 14, u"", ES_NUMBER | WS_TABSTOP},
                             }));
    // Id 311 sits on this page among the 5xx controls and is addressed as (1, 311) everywhere.
    // ES_NUMBER restricts typing to digits, but pasted text can still hold other characters, which
    // read_number has to cope with.
    register_dialog_template(IDD_OPTIONS_UPDATES,
                             page_template({
                                 {501, DlgKind::GroupBox, 5, 5, 235, 90, u""},
                                 {502, DlgKind::Static, 10, 20, 160, 10, u""},
                                 {503, DlgKind::Static, 10, 38, 160, 10, u""},
                                 {504, DlgKind::Static, 10, 56, 160, 10, u""},
                                 {505, DlgKind::Static, 10, 74, 160, 10, u""},
                                 {506, DlgKind::Edit, 180, 18, 50, 14, u"", ES_NUMBER | WS_TABSTOP},
                                 {507, DlgKind::Edit, 180, 36, 50, 14, u"", ES_NUMBER | WS_TABSTOP},
                                 {508, DlgKind::Edit, 180, 54, 50, 14, u"", ES_NUMBER | WS_TABSTOP},
                                 {509, DlgKind::Edit, 180, 72, 50, 14, u"", ES_NUMBER | WS_TABSTOP},
                                 {510, DlgKind::AutoCheckBox, 10, 105, 225, 10, u"", WS_TABSTOP},
                                 {311, DlgKind::AutoCheckBox, 10, 120, 225, 10, u"", WS_TABSTOP},
                                 // The update sources have no language key: the texts stay English.
                                 {511, DlgKind::Static, 10, 135, 230, 10,
                                  u"Program updates (.torrent address, magnet link or file):"},
                                 {512, DlgKind::Edit, 10, 145, 230, 14, u"", ES_AUTOHSCROLL | WS_TABSTOP},
                                 {513, DlgKind::Static, 10, 162, 230, 10,
                                  u"Driver pack updates (.torrent address, magnet link or file):"},
                                 {514, DlgKind::Edit, 10, 172, 230, 14, u"", ES_AUTOHSCROLL | WS_TABSTOP},
                             }));
    std::vector<DlgItemTemplate> paths;
    // Label 601 + i belongs to edit 606 + i, in rows 34 units apart: i = 4 puts label 605 at y 141
    // and edit 610 at y 153, whose lower edge at 167 stays inside the page's 187.
    for (int i = 0; i < 5; ++i) {
        paths.push_back({601 + i, DlgKind::Static, 10, 5 + i * 34, 210, 10, u""});
        paths.push_back({606 + i, DlgKind::Edit, 10, 17 + i * 34, 210, 14, u"", ES_AUTOHSCROLL | WS_TABSTOP});
    }
    register_dialog_template(IDD_OPTIONS_PATHS, page_template(paths));
    std::vector<DlgItemTemplate> adv = {
        {701, DlgKind::GroupBox, 5, 5, 235, 140, u""},
        {702, DlgKind::Static, 10, 17, 220, 20, u""},
    };
    // Labels 703 to 705 pair with edits 706 to 708. The last edit ends at 54 + 68 + 14 = 136,
    // still inside group box 701, which ends at 145.
    for (int i = 0; i < 3; ++i) {
        adv.push_back({703 + i, DlgKind::Static, 10, 42 + i * 34, 210, 10, u""});
        adv.push_back({706 + i, DlgKind::Edit, 10, 54 + i * 34, 210, 14, u"", ES_AUTOHSCROLL | WS_TABSTOP});
    }
    adv.push_back({709, DlgKind::AutoCheckBox, 10, 150, 225, 10, u"", WS_TABSTOP});
    register_dialog_template(IDD_OPTIONS_ADVANCED, page_template(adv));
}

HWND page(int index) {
    return g_pages[index];
}

void set_text(int pg, int id, int key) {
    SetDlgItemTextW(page(pg), id, lang_text(key));
}

void set_number(int pg, int id, int value) {
    char16_t buf[32];
    wfmt_snprintf(buf, 32, u"%d", value);
    SetDlgItemTextW(page(pg), id, buf);
}

// A decimal scan of the edit's first 31 characters; no number reads as 0.
int read_number(int pg, int id) {
    // Zero-filled, so that a read which delivers nothing leaves an empty string and the result is
    // 0.
    char16_t buf[32] = {};
    GetDlgItemTextW(page(pg), id, buf, 32);
    const char16_t *p = buf;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool neg = false;
    if (*p == u'-' || *p == u'+')
        neg = *p++ == u'-';
    long long v = 0;
    // The value is capped after each digit, so v * 10 + 9 cannot overflow and the result fits an
    // int with either sign. "99999999999" gives 2147483647, and "-12a" gives -12 because the scan
    // stops at the first other character.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        v = std::min<long long>(v * 10 + (*p - u'0'), 0x7FFFFFFF);
    return int(neg ? -v : v);
}

// The target must have room for SETTINGS_TEXT characters, terminator included; longer input is cut
// to that size.
void read_text(int pg, int id, char16_t *target) {
    GetDlgItemTextW(page(pg), id, target, SETTINGS_TEXT);
}

bool checked(int pg, int id) {
    return IsDlgButtonChecked(page(pg), id) == BST_CHECKED;
}

// The main window of the open dialog (show_options_dialog's).
WindowIface *g_main = nullptr;

// Does nothing unless the dialog was opened through show_options_dialog, which sets g_main.
void post_main(UINT msg) {
    if (g_main)
        g_main->post_message(msg, 0, 0);
}

// The trackbar's value taken as the scale; true when it changed.
bool apply_trackbar() {
    // The trackbar holds the scale negated: its range of -350 to -150 stands for scales 350 to
    // 150. Position -300 stores 300, and the low end, 350, is the one labelled with
    // STR_OPTION_SCALLING_SML in left-to-right layout.
    int pos = int(SendDlgItemMessageW(page(0), 408, TBM_GETPOS, 0, 0));
    if (-pos == g_settings.scale)
        return false;
    g_settings.scale = -pos;
    g_settings.savedscale = -pos;
    post_main(MSG_APPLY_SCALE);
    return true;
}

// The result can be null, so callers test it and leave out the list's part of their work.
Manager *shown_list() {
    return manager_g.load();
}

void apply_drpnames() {
    // Both bits are cleared first, so at most one is set afterwards; radio button 402 leaves both
    // clear.
    g_settings.flags &= ~(FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2);
    if (checked(0, 403))
        g_settings.flags |= FLAG_SHOWDRPNAMES1;
    if (checked(0, 404))
        g_settings.flags |= FLAG_SHOWDRPNAMES2;
    // The filters themselves are unchanged; filtering again lets the list take up the new name
    // flags at once.
    if (Manager *m = shown_list())
        m->manager_filter(g_settings.filters);
}

void show_selected_page() {
    // With no tab selected the index is -1, which matches no page and hides all four.
    int sel = int(SendMessageW(g_tab, TCM_GETCURSEL, 0, 0));
    for (int i = 0; i < 4; ++i)
        ShowWindow(g_pages[i], i == sel ? SW_SHOW : SW_HIDE);
}

void set_texts(HWND dlg) {
    SetWindowTextW(dlg, lang_text(STR_OPTION_TITLE));
    SetDlgItemTextW(dlg, IDOK, lang_text(STR_UPD_BTN_OK));
    SetDlgItemTextW(dlg, IDCANCEL, lang_text(STR_UPD_BTN_CANCEL));
    // Each row is a page index, a control id and a language-string key. A control with a
    // translated text needs a row here, and its page index must name the page whose template holds
    // the id, as the lookup is confined to that page.
    static const struct {
        int pg, id, key;
    } table[] = {
        {0, 401, STR_OPTION_DRPNAMES},     {0, 402, STR_OPTION_HIDE_NAMES},
        {0, 403, STR_OPTION_SHOW_RIGHT},   {0, 404, STR_OPTION_SHOW_ABOVE},
        {0, 405, STR_OPTION_SCALLING},     {0, 406, STR_OPTION_SCALLING_H},
        {0, 410, STR_OPTION_SCALLING_SML}, {0, 409, STR_OPTION_SCALLING_BIG},
        {0, 407, STR_OPTION_SCALLING_RST}, {0, 411, STR_OPTION_HINT},
        {0, 412, STR_OPTION_HINT_LABEL},   {1, 501, STR_OPTION_TORRENT},
        {1, 502, STR_OPTION_PORT},         {1, 503, STR_OPTION_MAX_CON},
        {1, 504, STR_OPTION_MAX_DOWNLOAD}, {1, 505, STR_OPTION_MAX_UPLOAD},
        {1, 510, STR_OPTION_CHECKUPDATES}, {1, 311, STR_UPD_ONLYUPDATES},
        {2, 601, STR_OPTION_DIR_DRIVERS},  {2, 602, STR_OPTION_DIR_INDEXES},
        {2, 603, STR_OPTION_DIR_INDEXESH}, {2, 604, STR_OPTION_DIR_DATA},
        {2, 605, STR_OPTION_DIR_LOGS},     {3, 701, STR_OPTION_CMD},
        {3, 702, STR_OPTION_CMD_LABEL},    {3, 703, STR_OPTION_CMD_FINISH},
        {3, 704, STR_OPTION_CMD_FINISHRB}, {3, 705, STR_OPTION_CMD_FINISHDN},
        {3, 709, STR_OPTION_CONSOLE},
    };
    for (const auto &t : table)
        set_text(t.pg, t.id, t.key);
}

void fill_values() {
    uint32_t f = g_settings.flags;
    // 402 covers neither flag set and also both set at once; 403 and 404 need exactly one of them.
    int radio = 402;
    if ((f & FLAG_SHOWDRPNAMES1) && !(f & FLAG_SHOWDRPNAMES2))
        radio = 403;
    else if ((f & FLAG_SHOWDRPNAMES2) && !(f & FLAG_SHOWDRPNAMES1))
        radio = 404;
    CheckRadioButton(page(0), 402, 404, radio);
    SetFocus(GetDlgItem(page(0), radio));

    // The trackbar has to be set before the edits below. An edit reports changed text to its page
    // as WM_COMMAND, on which options_page_proc stores the trackbar's position as the scale, so a
    // position not yet set would overwrite the saved scale.
    SendDlgItemMessageW(page(0), 408, TBM_SETRANGE, TRUE, MAKELPARAM(-350, -150));
    SendDlgItemMessageW(page(0), 408, TBM_SETPOS, TRUE, -g_settings.scale);

    set_number(0, 413, g_settings.hintdelay);
    set_number(1, 506, torrentport);
    set_number(1, 507, connections);
    set_number(1, 508, downlimit);
    set_number(1, 509, uplimit);
    // The box is the inverse of the flag: FLAG_CHECKUPDATES set means unchecked. store_and_close
    // inverts it the same way, so the two must change together.
    CheckDlgButton(page(1), 510, (f & FLAG_CHECKUPDATES) ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(page(1), 311, (f & FLAG_ONLYUPDATES) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page(3), 709, (f & FLAG_SHOWCONSOLE) ? BST_CHECKED : BST_UNCHECKED);

    SetDlgItemTextW(page(1), 512, app_torrent_url);
    SetDlgItemTextW(page(1), 514, drivers_torrent_url);
    SetDlgItemTextW(page(2), 606, g_settings.drp_dir);
    SetDlgItemTextW(page(2), 607, g_settings.index_dir);
    SetDlgItemTextW(page(2), 608, g_settings.output_dir);
    SetDlgItemTextW(page(2), 609, g_settings.data_dir);
    SetDlgItemTextW(page(2), 610, g_settings.log_dir);
    SetDlgItemTextW(page(3), 706, g_settings.finish_cmd);
    SetDlgItemTextW(page(3), 707, g_settings.finishrb_cmd);
    SetDlgItemTextW(page(3), 708, g_settings.finish_upd_cmd);
}

// Only the layout bit changes and the other extended styles are kept. Nothing is moved or redrawn
// here; mirror_child does the moving where it is needed.
void set_rtl(HWND hwnd, bool on) {
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    SetWindowLongW(hwnd, GWL_EXSTYLE, on ? LONG(ex | WS_EX_LAYOUTRTL) : LONG(ex & ~WS_EX_LAYOUTRTL));
}

bool init_dialog(HWND dlg) {
    HWND owner = helper_main_window();
    RECT r;
    // Without an owner, or when its rectangle cannot be read, both sizes in the settings keep
    // their values.
    if (owner && GetWindowRect(owner, &r)) {
        g_settings.wndwx = r.right - r.left;
        g_settings.wndwy = r.bottom - r.top;
    }

    for (int i = 0; i < 4; ++i)
        g_pages[i] = create_child_dialog(PAGE_IDS[i], dlg, options_page_proc, 0);
    g_tab = GetDlgItem(dlg, IDC_OPTIONS_TAB);

    static const int tab_keys[4] = {STR_OPTION_VIEW_TAB, STR_OPTION_UPDATES_TAB, STR_OPTION_PATH_TAB,
                                    STR_OPTION_ADVANCED_TAB};
    for (int i = 0; i < 4; ++i) {
        TCITEMW item;
        item.mask = TCIF_TEXT;
        // The field is not const because the same structure also serves for reading items back; an
        // insertion just reads the text.
        item.pszText = const_cast<char16_t *>(lang_text(tab_keys[i]));
        LRESULT at = SendMessageW(g_tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        if (i == 0 && at == -1)
            log_error("ERROR in winMain(): failed to insert page in tab control.\n");
    }
    RECT tr;
    child_rect(g_tab, &tr); // left, top, width, height
    // Pages are inset by 3 pixels at the left, right and bottom and by 30 at the top for the row
    // of tabs. A 400 by 300 tab control at (8, 8) gives pages at (11, 38) of 394 by 267. They stay
    // hidden until show_selected_page picks one.
    for (HWND p : g_pages)
        if (p)
            SetWindowPos(p, nullptr, tr.left + 3, tr.top + 30, tr.right - 6, tr.bottom - 33,
                         SWP_NOZORDER | SWP_HIDEWINDOW);

    // One missing page ends the dialog as cancelled before any text or value is set, so the steps
    // after this loop can count on all four windows.
    for (HWND p : g_pages)
        if (!p) {
            log_error("ERROR in winMain(): failed to create the option pages\n");
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }

    set_texts(dlg);
    fill_values();
    // Clearing the hidden-focus state shows the focus rectangle from the start, without a key
    // press first.
    PostMessageW(dlg, WM_UPDATEUISTATE, MAKEWPARAM(2, 1), 0); // UIS_CLEAR, UISF_HIDEFOCUS
    show_selected_page();

    if (rtl_flag()) {
        set_rtl(dlg, true);
        // The enumeration also descends into the pages, so this one call reaches their controls,
        // hidden pages included. It has to follow the creation and placing of the pages, because
        // mirror_child works from the current rectangles.
        EnumChildWindows(dlg, mirror_child_proc, 0);
        // The mirrored trackbar runs the other way.
        set_text(0, 410, STR_OPTION_SCALLING_BIG);
        set_text(0, 409, STR_OPTION_SCALLING_SML);
    }
    return FALSE; // the focus is on the radio button
}

void store_and_close(HWND dlg) {
    // Takes up a position that no message has reported yet; when the scale is unchanged nothing is
    // posted.
    apply_trackbar();
    apply_drpnames();
    // Comes after apply_drpnames, so the positions are set for the list as just filtered.
    if (Manager *m = shown_list())
        m->manager_setpos();
    redrawfield();

    // An empty edit is stored as 0. For the hint delay that means no waiting: Popup::show then
    // shows the popup at once instead of starting the hover timer.
    g_settings.hintdelay = read_number(0, 413);
    torrentport = read_number(1, 506);
    connections = read_number(1, 507);
    downlimit = read_number(1, 508);
    uplimit = read_number(1, 509);
    // A changed update source takes a new updater; the limits apply to the running one.
    std::u16string app_src = app_torrent_url, drv_src = drivers_torrent_url;
    // read_text overwrites the settings in place, which is why their old contents were copied
    // first; the comparison below is by content.
    read_text(1, 512, app_torrent_url);
    read_text(1, 514, drivers_torrent_url);
    // Either the restart or setLimits runs, not both, and the port, connection and speed values
    // are already stored by then. Without an updater the new values are just kept.
    if (g_updater && (app_src != app_torrent_url || drv_src != drivers_torrent_url))
        mainwindow_restart_updater(0); // a new updater for the new source, which checks it
    else if (g_updater)
        g_updater->setLimits();

    // Written after the possible restart above, so the checkbox decides the flag's final value. A
    // checked box clears the flag, as in fill_values.
    if (checked(1, 510))
        g_settings.flags &= ~FLAG_CHECKUPDATES;
    else
        g_settings.flags |= FLAG_CHECKUPDATES;
    if (checked(1, 311))
        g_settings.flags |= FLAG_ONLYUPDATES;
    else
        g_settings.flags &= ~FLAG_ONLYUPDATES;

    read_text(2, 606, g_settings.drp_dir);
    read_text(2, 607, g_settings.index_dir);
    read_text(2, 608, g_settings.output_dir);
    read_text(2, 609, g_settings.data_dir);
    read_text(2, 610, g_settings.log_dir);
    read_text(3, 706, g_settings.finish_cmd);
    read_text(3, 707, g_settings.finishrb_cmd);
    read_text(3, 708, g_settings.finish_upd_cmd);

    // The flag is stored even when there is no console object; when there is one, its window
    // follows immediately.
    if (checked(3, 709)) {
        g_settings.flags |= FLAG_SHOWCONSOLE;
        if (console)
            console->show();
    } else {
        g_settings.flags &= ~FLAG_SHOWCONSOLE;
        if (console)
            console->hide();
    }
    EndDialog(dlg, IDOK);
}

// A parent gets WM_DESTROY before its children are destroyed, so messages the pages still receive
// after this find page(0) null and leave the scale alone.
void forget_pages() {
    for (HWND &p : g_pages)
        p = nullptr;
    g_tab = nullptr;
}

} // namespace

// Checks the range, which page() does not.
HWND options_page(int index) {
    return index >= 0 && index < 4 ? g_pages[index] : nullptr;
}

INT_PTR winMain(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // For this message the result tells the dialog manager whether to set the focus itself;
        // FALSE keeps the focus that fill_values has set.
        return init_dialog(dlg) ? TRUE : FALSE;
    case WM_NOTIFY: {
        auto *nm = reinterpret_cast<NMHDR *>(lp);
        // The notification arrives after the selection has changed, so show_selected_page already
        // reads the new tab.
        if (nm && nm->code == TCN_SELCHANGE && nm->hwndFrom == g_tab) {
            show_selected_page();
            return TRUE;
        }
        break;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK:
            store_and_close(dlg);
            return TRUE;
        // The Escape key and the close box arrive here as well. The edits and checkboxes are
        // dropped unread, while a scale or name display already applied stays in force.
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        forget_pages();
        break;
    }
    return FALSE;
}

// One procedure serves all four pages; since control ids do not repeat between them, the page
// window itself is not needed.
INT_PTR options_page_proc(HWND pg, UINT msg, WPARAM wp, LPARAM) {
    (void)pg;
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case 402:
        case 403:
        case 404:
            apply_drpnames();
            // Posted although the scale is the same, so that the main window re-applies its theme
            // with the new name display.
            post_main(MSG_APPLY_SCALE);
            break;
        case 407:
            // Position -256 is scale 256. Setting a position by message sends no WM_HSCROLL, so
            // the apply_trackbar call below does the storing.
            SendDlgItemMessageW(page(0), 408, TBM_SETPOS, TRUE, -256);
            break;
        }
        // The page can get messages before init_dialog has stored its handle. The trackbar could
        // not be read then, and a position of 0 would be stored as scale 0.
        if (page(0))
            apply_trackbar();
        return TRUE;
    case WM_HSCROLL:
        if (page(0))
            apply_trackbar();
        return TRUE;
    }
    return FALSE;
}

// Returns TRUE even for skipped controls, because FALSE would end the enumeration and leave the
// rest unmirrored.
BOOL mirror_child_proc(HWND ctl, LPARAM) {
    if (!ctl || !IsWindow(ctl))
        return TRUE;
    int id = GetDlgCtrlID(ctl);
    // The two trackbar labels keep their layout; init_dialog exchanges their texts instead.
    if (id == 409 || id == 410)
        return TRUE;
    char16_t cls[32] = {};
    GetClassNameW(ctl, cls, 32);
    // Edits are moved as well as restyled; other controls get just the layout bit.
    if (std::u16string(cls) == u"Edit")
        mirror_child(ctl);
    else
        set_rtl(ctl, rtl_flag());
    return TRUE;
}

void mirror_child(HWND ctl) {
    bool on = rtl_flag();
    set_rtl(ctl, on);
    if (!on)
        return;
    RECT r, pr;
    child_rect(ctl, &r); // left, top, width, height
    if (!GetClientRect(GetParent(ctl), &pr))
        return;
    int parent_width = pr.right - pr.left;
    // The gap to the right of the control becomes its new left position: an edit 75 wide at left
    // 270 in a parent 370 wide moves to 370 - 345 = 25. Size and top stay the same.
    MoveWindow(ctl, parent_width - (r.left + r.right), r.top, r.right, r.bottom, TRUE);
}

void register_options_dialog() {
    register_templates();
}

INT_PTR show_options_dialog(WindowIface &main) {
    // Registering here as well means the dialog can be opened without an earlier
    // register_options_dialog call.
    register_templates();
    // Saved and put back, so that a nested call returns g_main to the outer dialog's window. The
    // call below is modal, so main has to live just until it returns.
    WindowIface *outer = g_main;
    g_main = &main;
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_OPTIONS), helper_main_window(), winMain, 0);
    g_main = outer;
    return r;
}
