// Hit tests, the item menu and the comparison values of the driver list.
#include "core/log.h"
#include "core/text.h"
#include "core/version.h"
#include "database/hwidmatch.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "matching/hwidmatch.h"
#include "matching/list_texts.h"
#include "matching/manager.h"
#include "matching/status.h"

using namespace lang;
using namespace themevar;

namespace {
// A theme x of zero or more counts from the left edge, a negative one from the right: in a window
// 800 wide, -50 gives 750.
int field_x(const ListView &v, int x) {
    return x >= 0 ? x : v.width + x;
}
// A negative width ends the field that many pixels before the right edge: width 800, x 10 and w
// -20 give 770, so the field ends at 780. x must already be resolved by field_x.
int field_w(const ListView &v, int w, int x) {
    return w >= 0 ? w : v.width + w - x;
}

bool has_valid_alternatives(const Manager &m, size_t row) {
    const uint64_t g = m.item(row).group;
    int n = 0;
    for (size_t k = SLOT_COUNT; k < m.item_count(); k++) {
        const itembar &r = m.item(k);
        if (r.group == g && !(r.kind & ROW_PACKNAME) && r.hwidmatch &&
            !(r.hwidmatch->status & STATUS_INVALID))
            n++;
    }
    // The row's own candidate is counted too when it is valid, so a count of 1 is usually the row
    // itself and offers no choice.
    return n >= 2;
}
} // namespace

int64_t manager_scroll_top(const Manager &m) {
    int64_t p = 0;
    for (size_t i = 0; i <= SLOT_INSTALL; i++)
        if (m.item(i).shown)
            p = m.item(i).top();
    return p;
}

// With the keyboard panel on, x and y are ignored and the cursor picks the row; otherwise the
// point is tested against the rows in list order and the first hit ends the search. Only the
// keyboard branch changes view.
void manager_hitscan(Manager &m, ListView &view, int x, int y, int *row, int *zone) {
    *row = 0;
    *zone = ZONE_NONE;
    const int x0 = field_x(view, list_theme(m.texts(), DRVITEM_OFSX));
    const int w = field_w(view, list_theme(m.texts(), DRVITEM_WX), x0);
    const int64_t P = manager_scroll_top(m);
    const int s = view.scroll;
    const int xr = x - x0;

    if (view.kbpanel) {
        int count = 0;
        for (size_t i = 0; i < m.item_count(); i++)
            if (m.item(i).shown && !(m.item(i).kind & ROW_PACKNAME))
                count++;
        // With 5 shown rows, -1 becomes 4 and 5 becomes 0. Without any shown row the loop below
        // finds nothing and row stays 0.
        if (view.cursor < 0)
            view.cursor = count - 1;
        if (view.cursor >= count)
            view.cursor = 0;
        int ordinal = 0;
        for (size_t i = 0; i < m.item_count(); i++) {
            const itembar &r = m.item(i);
            if (!r.shown || (r.kind & ROW_PACKNAME))
                continue;
            *row = int(i);
            if (ordinal++ == view.cursor) {
                // The request is cleared once served, or each later hit test would restart the
                // scroll animation.
                if (view.scroll_pending) {
                    m.window().set_scroll_target(int(r.top()));
                    m.anim_start = tick_count();
                    m.window().start_timer(TIMER_ANIMATE, 16);
                    view.scroll_pending = false;
                }
                break;
            }
        }
        return;
    }

    if (xr < 0 || xr > w)
        return;
    const int64_t y0 = list_theme(m.texts(), DRVITEM_DIST_Y0);
    const int64_t wy = list_theme(m.texts(), DRVITEM_WY);
    const int cbx = list_theme(m.texts(), ITEM_CHECKBOX_OFS_X),
              cby = list_theme(m.texts(), ITEM_CHECKBOX_OFS_Y);
    const int cbsize = list_theme(m.texts(), ITEM_CHECKBOX_SIZE);
    const int intend = list_theme(m.texts(), DRVITEM_LINE_INTEND);
    const int icon = list_theme(m.texts(), ITEM_ICON_SIZE);
    // Row positions are compared with the point moved down by y0. For y 100 and y0 5, v is 105; a
    // device row with top 380 at scroll 300 has t 80 and is hit when wy is 40, as 80 < 105 < 120.
    const int64_t v = int64_t(y) + y0;
    for (size_t i = 0; i < m.item_count(); i++) {
        const itembar &r = m.item(i);
        if (!r.shown || (r.kind & ROW_PACKNAME))
            continue;
        // From the restore point row on, rows count only at or below the scroll top. Without this,
        // a row scrolled up behind the fixed slots would take their clicks.
        if (!(v >= y0 + P || i < SLOT_RESTOREPOINT))
            continue;
        // Slots up to SLOT_INSTALL stay in place; only the rows after them move with the scroll
        // position.
        const int64_t t = r.top() - (i > SLOT_INSTALL ? s : 0);
        if (!(t < v && v < t + wy))
            continue;
        int64_t cx = xr - cbx;
        const int64_t cy = v - (cby + t);
        // Rows that do not head their group are indented, so their checkbox lies further right by
        // the same amount.
        if (!(r.kind & ROW_FIRST))
            cx -= intend;
        // Left of the checkbox's edge row stays 0 although a zone may still be set below, so
        // callers need to look at both values.
        if (cx >= 1) {
            *row = int(i);
            if (0 < cy && cy < cbsize && cx < cbsize)
                *zone = ZONE_CHECKBOX;
        }
        // The expand zone is the right end of the row: with an icon size of 21 it is 32 pixels
        // wide, less the checkbox offset, and it wins over a checkbox hit. Both this border and
        // the 430 below use xr - cbx, so the indent does not shift them. Between the checkbox and
        // that 430 the row is reported with ZONE_NONE.
        if (xr - cbx > w - icon * 32 / 21 && ((r.kind & ROW_FIRST) || intend == 0))
            *zone = ZONE_EXPAND;
        else if (*zone == ZONE_NONE && (cx < cbsize || xr - cbx > 430))
            *zone = ZONE_TEXT;
        return;
    }
}

bool manager_item_menu(const Manager &m, size_t row, ItemMenu &out) {
    out = ItemMenu();
    if (row < SLOT_RESTOREPOINT || row >= m.item_count())
        return false;
    const itembar &r = m.item(row);
    ItemMenuEntry toggle;
    toggle.id = MENU_TOGGLE;
    toggle.checked = r.checked != 0;
    // Without a candidate there is nothing to install; the restore point row has none either but
    // can still be ticked.
    toggle.greyed = !r.hwidmatch && row != SLOT_RESTOREPOINT;
    if (row == SLOT_RESTOREPOINT) {
        toggle.text_key = STR_REST_SCHEDULE;
        out.entries.push_back(toggle);
        ItemMenuEntry rollback;
        // The rollback entry shares its command id with the expand entry of device rows, so
        // whoever handles the command has to tell them apart by row.
        rollback.id = MENU_EXPAND;
        rollback.text_key = STR_REST_ROLLBACK;
        out.entries.push_back(rollback);
        return true;
    }
    toggle.text_key = STR_CONT_INSTALL;
    const State *state = m.manager_getstate();
    const Device *dev = r.devicematch ? r.devicematch->device : nullptr;
    // id_at returns an empty string past the last ID, which ends the loop. Without a device or
    // state the ID list stays empty and both submenus are greyed.
    if (dev && state)
        for (int n = 0;; n++) {
            const char16_t *id = dev->id_at(n, *state);
            if (!*id)
                break;
            std::u16string e;
            for (const char16_t *p = id; *p; p++) {
                e += *p;
                // A menu takes a single "&" as the mark of a shortcut key and would not show it,
                // so "A&B" is stored as "A&&B".
                if (*p == u'&')
                    e += u'&';
            }
            out.ids.push_back(e);
        }
    ItemMenuEntry expand;
    expand.id = MENU_EXPAND;
    expand.text_key = STR_CONT_SHOWALT;
    expand.checked = (r.shown & SHOWN_EXPANDED) != 0;
    expand.greyed = !has_valid_alternatives(m, row);
    ItemMenuEntry sep;
    sep.separator = true;
    ItemMenuEntry search, clip;
    search.text_key = STR_CONT_HWID_SEARCH;
    search.submenu = 1;
    clip.text_key = STR_CONT_HWID_CLIP;
    clip.submenu = 2;
    search.greyed = clip.greyed = out.ids.empty();
    const bool no_driver = !r.devicematch || !r.devicematch->driver;
    ItemMenuEntry open, locate;
    open.id = MENU_OPENINF;
    open.text_key = STR_CONT_OPENINF;
    locate.id = MENU_LOCATEINF;
    locate.text_key = STR_CONT_LOCATEINF;
    open.greyed = locate.greyed = no_driver;
    out.entries = {toggle, expand, sep, search, clip, sep, open, locate};
    return true;
}

CompareValues manager_compare_values(const Manager &m, size_t row) {
    CompareValues c;
    if (row < SLOT_COUNT || row >= m.item_count())
        return c;
    const itembar &r = m.item(row);
    const State *state = m.manager_getstate();
    // An installed driver is not required here, so a device without one can still get id_winner 2
    // while the other values stay 0.
    if (r.hwidmatch && r.hwidmatch->driverpack && r.devicematch && r.devicematch->device && state) {
        const std::u16string cand = ansi_to_u16(r.hwidmatch->get_hwid());
        const char16_t *inst =
            r.devicematch->driver ? state->text(r.devicematch->driver->MatchingDeviceId) : u"";
        for (int n = 0;; n++) {
            const char16_t *id = r.devicematch->device->id_at(n, *state);
            if (!*id)
                break;
            const bool a = *inst && str16_icmp(id, inst) == 0;
            const bool b = !cand.empty() && str16_icmp(id, cand.c_str()) == 0;
            // An ID equal to both or to neither decides nothing and the search goes on. If the
            // candidate matched the device's first ID and the installed driver its second, n = 0
            // gives a false and b true, so the result is 2.
            if (a != b) {
                c.id_winner = a ? 1 : 2;
                break;
            }
        }
    }
    if (!r.hwidmatch || !r.hwidmatch->driverpack || !r.devicematch || !r.devicematch->driver || !state)
        return c;
    const Driver &d = *r.devicematch->driver;
    const Version *cand = r.hwidmatch->get_version();
    // Without a candidate version, date and version stay 0; the scores are compared all the same.
    if (cand) {
        int dc = cmpdate(&d.version, cand);
        c.date = dc > 0 ? 1 : dc < 0 ? 2 : 0;
        int vc = cmpversion(&d.version, cand);
        c.version = vc > 0 ? 1 : vc < 0 ? 2 : 0;
    }
    const uint32_t installed = d.calc_score(*state);
    // A lower score is the better match: candidate 100 against installed 200 gives 2.
    c.score = r.hwidmatch->score < installed ? 2 : r.hwidmatch->score > installed ? 1 : 0;
    return c;
}
