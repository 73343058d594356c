// The driver list's painting: rows from last to first so that the rows sliding into place cover the
// ones leaving, the fixed slot rows pinned above the scrolling device rows.
#include "ui/manager_draw.h"

#include <algorithm>
#include <string>

#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/wstring.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"
#include "draw/canvas.h"
#include "draw/clipregion.h"
#include "draw/image.h"
#include "draw/theme_boxes.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "matching/hwidmatch.h"
#include "matching/install.h"
#include "matching/itembar.h"
#include "matching/matcher.h"
#include "matching/status.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/updater_iface.h"
#include "ui/vault.h"
#include "ui/window_helpers.h"

namespace {

constexpr int COLUMN_HEIGHT = 90;

// A theme length at the current zoom.
int T(int var) {
    return theme_scaled(theme_num(var));
}

// Theme coordinates inside the list window, counted from its right edge when negative.
int field_x(const ListView &v, int x) {
    return x >= 0 ? x : v.width + x;
}
int field_w(const ListView &v, int w, int x) {
    return w >= 0 ? w : v.width + w - x;
}

std::u16string from_ansi(const char *s) {
    return s ? ansi_to_u16(s) : std::u16string();
}

// Whether the group of the first row r has more than one row that can be installed.
bool group_has_alternatives(const Manager &m, size_t index) {
    const uint64_t g = m.item(index).group;
    int n = 0;
    for (size_t k = SLOT_COUNT; k < m.item_count(); k++) {
        const itembar &r = m.item(k);
        if (r.group == g && !(r.kind & ROW_PACKNAME) && r.hwidmatch &&
            !(r.hwidmatch->status & STATUS_INVALID))
            if (++n > 1)
                return true;
    }
    return false;
}

void draw_wrapped(Canvas &c, const std::u16string &text, int x1, int y1, int x2, int y2, unsigned flags) {
    RECT rc{x1, y1, x2, y2};
    c.drawtextwrapped(text.c_str(), &rc, flags);
}

struct RowGeom {
    int x, y, w;
    bool indented;
};

void draw_slot(Manager &m, Canvas &c, const ListPaint &paint, size_t index, const itembar &r, int style,
               const RowGeom &g, int hover_zone) {
    if (g_settings.flags & FLAG_SCRIPTMODE)
        return;
    const int x = g.x, y = g.y;
    switch (index) {
    case SLOT_VIRUS_AUTORUN:
    case SLOT_VIRUS_RECYCLER:
    case SLOT_VIRUS_HIDDEN: {
        static const int second[] = {STR_VIRUS_AUTORUN, STR_VIRUS_RECYCLER, STR_VIRUS_HIDDEN};
        itembar_drawtext2(c, style, x, y, lang_text(STR_VIRUS),
                          lang_text(second[index - SLOT_VIRUS_AUTORUN]));
        break;
    }
    case SLOT_EMPTYDRP:
        itembar_drawtext2(c, style, x + T(ITEM_CHECKBOX_OFS_X) - T(ITEM_TEXT_OFS_X), y,
                          lang_text(STR_EMPTYDRP), g_settings.drp_dir);
        break;
    case SLOT_UPDATES: {
        std::u16string l1, l2;
        if (r.text[0]) {
            l1 = r.text;
        } else {
            const int64_t d = r.done;
            if (d / 256)
                l1 = (d & 255) ? wfmt_string(lang_text(STR_UPD_AVAIL3), int(d / 256), int(d & 255))
                               : wfmt_string(lang_text(STR_UPD_AVAIL1), int(d / 256));
            else if (d)
                l1 = wfmt_string(lang_text(STR_UPD_AVAIL2), int(d));
        }
        Updater_t *u = paint.updater;
        if (!u || u->isPaused()) {
            l2 = lang_text(STR_UPD_START);
        } else {
            u->getProgressText(l1);
            l2 = lang_text(u->isSeeding() ? STR_DWN_MODIFY : STR_UPD_MODIFY);
        }
        itembar_drawtext2(c, style, x, y, l1.c_str(), l2.c_str());
        break;
    }
    case SLOT_NOUPDATES: {
        const char16_t *t = r.text[0]              ? r.text
                            : m.device_row_count() ? lang_text(STR_NOUPDATES)
                                                   : lang_text(STR_INITIALIZING);
        c.settextcolor(itembar_text_color(style, 0));
        c.drawtext(x + T(ITEM_TEXT_OFS_X), y + T(ITEM_TEXT_OFS_Y) + T(ITEM_TEXT_DIST_Y) / 2, t);
        break;
    }
    case SLOT_DRPEXT:
        itembar_drawtext2(c, style, x, y, g_settings.drpext_dir, lang_text(STR_CLOSE_DRPEXT));
        break;
    case SLOT_SNAPSHOT:
        itembar_drawtext2(c, style, x, y, g_settings.state_file, lang_text(STR_CLOSE_SNAPSHOT));
        break;
    case SLOT_INDEXING: {
        std::u16string l = wfmt_string(u"%s (%d%s%d)", lang_text(r.shown == 2 ? STR_INDEXLZMA : STR_INDEXING),
                                       int(r.done), lang_text(STR_OF), int(r.total));
        c.settextcolor(itembar_text_color(style, 0));
        c.drawtext(x + T(ITEM_TEXT_OFS_X), y, l.c_str());
        if (r.text[0])
            c.drawtext(x + T(ITEM_TEXT_OFS_X), y + T(ITEM_TEXT_DIST_Y), r.text);
        break;
    }
    case SLOT_INSTALL: {
        std::u16string l1, l2;
        const int mode = installmode.load();
        if (mode == 0) {
            l1 = lang_text(r.install_status);
            l2 = lang_text(STR_INST_CLOSE);
        } else {
            if (mode == 1)
                l1 = wfmt_string(u"%s (%d%s%d)", lang_text(r.install_status), int(r.done + 1),
                                 lang_text(STR_OF), int(r.total));
            else if (r.install_status)
                l1 = lang_format_int(m.texts(), r.install_status, r.permille);
            const int act = itembar_act.load();
            if (act >= SLOT_COUNT && size_t(act) < m.item_count() && m.item(size_t(act)).hwidmatch)
                l2 = from_ansi(m.item(size_t(act)).hwidmatch->get_description());
        }
        const int tx = x + T(ITEM_TEXT_OFS_X), ty = y + T(ITEM_TEXT_OFS_Y);
        c.settextcolor(itembar_text_color(style, 0));
        c.drawtext(tx, ty, l1.c_str());
        c.settextcolor(itembar_text_color(style, 1));
        c.drawtext(tx, ty + T(ITEM_TEXT_DIST_Y), l2.c_str());
        break;
    }
    case SLOT_RESTOREPOINT: {
        const int cb = T(ITEM_CHECKBOX_SIZE);
        c.drawcheckbox(x + T(ITEM_CHECKBOX_OFS_X), y + T(ITEM_CHECKBOX_OFS_Y), cb, cb, r.checked != 0,
                       hover_zone >= 0, true);
        c.settextcolor(itembar_text_color(style, 0));
        c.drawtext(x + T(ITEM_TEXT_OFS_X), y + T(ITEM_TEXT_DIST_Y) / 2, lang_text(r.install_status));
        break;
    }
    default:
        break;
    }
}

// The driverpack's folder below the collection's folder, then "\" and the pack's display name.
std::u16string pack_path_text(const Manager &m, const HwidMatch &hm) {
    const char16_t *base = u"";
    if (m.matcher)
        if (const Collection *col = m.matcher->get_collection())
            base = col->getDriverpack_dir() ? col->getDriverpack_dir() : u"";
    const char16_t *folder = hm.get_pack_folder() ? hm.get_pack_folder() : u"";
    const size_t n = str16_len(base);
    const char16_t *rest = folder;
    if (n && str16_nicmp(folder, base, n) == 0)
        rest = folder[n] ? folder + n + 1 : folder + n;
    WString name;
    hm.format_pack_name(name);
    return wfmt_string(u"%ws%ws%ws", rest, str16_icmp(folder, base) == 0 ? u"" : u"\\", name.Get());
}

void draw_device_row(Manager &m, Canvas &c, const itembar &r, size_t index, int style, const RowGeom &g,
                     int hover_zone, int cliptop, const ClipRegion &row_clip) {
    const int x = g.x, y = g.y, w = g.w;
    const bool old_style = g_settings.flags & (FLAG_OLDSTYLE | FLAG_SHOWDRPNAMES1);
    const int X = x + T(ITEM_TEXT_OFS_X), y1 = y + T(ITEM_TEXT_OFS_Y);
    int K = w - T(ITEM_TEXT_OFS_X) - T(ITEM_ICON_OFS_X);
    if (g.indented)
        K -= T(DRVITEM_LINE_INTEND);
    const int M = X + K / 2;
    const int vstra = theme_num(THEMEVAR_vstra);
    const unsigned col1 = rtl_flag() ? DT_RIGHT : DT_LEFT;
    const State *state = m.manager_getstate();

    if (r.kind & ROW_PACKNAME) {
        if (r.hwidmatch) {
            WString name;
            r.hwidmatch->format_pack_name(name);
            c.settextcolor(itembar_text_color(style, 1));
            c.drawtext(x + T(ITEM_CHECKBOX_OFS_X), y + T(ITEM_TEXT_DIST_Y) + 5, name.Get());
        }
        return;
    }

    if (r.hwidmatch) {
        const HwidMatch &hm = *r.hwidmatch;
        const int cb = T(ITEM_CHECKBOX_SIZE);
        c.drawcheckbox(x + T(ITEM_CHECKBOX_OFS_X), y + T(ITEM_CHECKBOX_OFS_Y), cb, cb, r.checked != 0,
                       hover_zone >= 0, true);
        const std::u16string desc = from_ansi(hm.get_description());
        const std::u16string status = itembar_install_line(m.texts(), r);
        c.settextcolor(itembar_text_color(style, 0));
        if (old_style)
            c.drawtext(X, y1, desc.c_str());
        else
            draw_wrapped(c, desc, X, y1, M - vstra, y1 + COLUMN_HEIGHT, col1);
        c.settextcolor(itembar_text_color(style, 1));
        if (old_style)
            c.drawtext(X, y1 + T(ITEM_TEXT_DIST_Y), status.c_str());
        else
            draw_wrapped(c, status, M, y1, M + K / 2, y1 + COLUMN_HEIGHT, DT_LEFT);
        if (!old_style) {
            WString ver, date;
            if (const Version *v = hm.get_version()) {
                v->to_text(ver);
                v->str_date(date, false);
            }
            const std::u16string marker = ansi_to_u16(hm.get_os_marker());
            const std::u16string line = wfmt_string(u"- %s%s (%s) %s", lang_text(STR_HINT_VERSION), ver.Get(),
                                                    date.Get(), marker.c_str());
            // The line ends at its column, so that it never runs under the expand icon.
            int right = M + K / 2;
            if ((r.kind & ROW_FIRST) && group_has_alternatives(m, index))
                right = std::min(right, x + w - T(ITEM_ICON_SIZE) * 39 / 32);
            ClipRegion column(M, std::max(y, cliptop), right, y + T(DRVITEM_WY));
            c.setclip(&column);
            c.settextcolor(COLORREF(theme_num(DRVITEM_TEXT2_COLOR_IU)));
            c.drawtextsized(M, y1 + T(ITEM_TEXT_DIST_Y), line.c_str(), T(FONT_SIZE) * 2 / 3);
            c.setclip(&row_clip);
        }
        if (g_settings.flags & FLAG_SHOWDRPNAMES1) {
            c.settextcolor(0);
            c.drawtext(M, y1 + T(ITEM_TEXT_DIST_Y), pack_path_text(m, hm).c_str());
        }
    } else {
        const Device *dev = r.devicematch ? r.devicematch->device : nullptr;
        const std::u16string desc =
            dev && state ? wfmt_string(u"%ws", state->text(dev->Devicedesc)) : std::u16string();
        c.settextcolor(itembar_text_color(style, 0));
        if (old_style)
            c.drawtext(X, y1, desc.c_str());
        else
            // The same gap before the status column as a candidate row has: right-aligned in a
            // right-to-left language, the name would otherwise run into the status.
            draw_wrapped(c, desc, X, y1, M - vstra, y1 + COLUMN_HEIGHT, col1);
        const std::u16string status = itembar_status_text(m.texts(), r);
        c.settextcolor(itembar_text_color(style, 1));
        if (old_style)
            c.drawtext(X, y1 + T(ITEM_TEXT_DIST_Y), status.c_str());
        else
            draw_wrapped(c, status, M, y1, M + K / 2, y1 + COLUMN_HEIGHT, DT_LEFT);
    }

    // The class icon: the candidate INF's class, else the device's.
    GUID fallback{};
    const Device *dev = r.devicematch ? r.devicematch->device : nullptr;
    if (dev)
        fallback = dev->class_guid();
    c.drawicon(x + T(ITEM_ICON_OFS_X), y1 + T(ITEM_ICON_OFS_Y),
               r.hwidmatch ? r.hwidmatch->get_version_value(0) : nullptr, dev ? &fallback : nullptr);

    if ((r.kind & ROW_FIRST) && group_has_alternatives(m, index) && g_vault_theme) {
        const int S = T(ITEM_ICON_SIZE);
        const int icon = ((r.shown & SHOWN_EXPANDED) ? ICON_EXPAND_UP : ICON_EXPAND_DOWN) +
                         (hover_zone == ZONE_EXPAND ? 1 : 0);
        const int ix = x + w - S * 39 / 32, iy = y1 + S / 8;
        c.drawimage(g_vault_theme->getIcon(icon), ix, iy, ix + S, iy + S, 0,
                    IMG_FILL_HSTRETCH | IMG_FILL_VSTRETCH);
    }
}

} // namespace

unsigned itembar_text_color(int style, int which) {
    if (style < 0 || style >= BOX_COUNT)
        return 0;
    return unsigned(theme_num(box_table[style] + 14 + (which ? 1 : 0)));
}

void itembar_drawtext2(Canvas &c, int style, int x, int y, const char16_t *line1, const char16_t *line2) {
    const int tx = x + T(ITEM_TEXT_OFS_X), ty = y + T(ITEM_TEXT_OFS_Y);
    c.settextcolor(itembar_text_color(style, 0));
    c.drawtext(tx, ty, line1 ? line1 : u"");
    c.settextcolor(itembar_text_color(style, 1));
    c.drawtext(tx, ty + T(ITEM_TEXT_DIST_Y), line2 ? line2 : u"");
}

int manager_drawitem(Manager &m, Canvas &c, const ListPaint &paint, size_t index, int hover_zone, int top) {
    if (index >= m.item_count())
        return 0;
    const ListView &v = paint.view;
    const itembar &r = m.item(index);
    const int dist0 = T(DRVITEM_DIST_Y0), wy = T(DRVITEM_WY);
    RowGeom g;
    g.x = field_x(v, T(DRVITEM_OFSX));
    g.w = field_w(v, T(DRVITEM_WX), g.x);
    g.y = int(r.top()) - dist0;
    g.indented = false;
    if (index > SLOT_INSTALL)
        g.y -= v.scroll;

    const itembar *parent = nullptr;
    if (!(r.kind & ROW_FIRST)) {
        for (size_t k = index; k-- > 0;) {
            const itembar &p = m.item(k);
            if ((p.kind & ROW_FIRST) && p.shown) {
                if (p.group == r.group) {
                    g.x += T(DRVITEM_LINE_INTEND);
                    g.w -= T(DRVITEM_LINE_INTEND);
                    g.indented = true;
                    parent = &p;
                }
                break;
            }
        }
    }
    if (g.y <= -dist0 || g.y > v.height || g.w < 0)
        return 0;

    const int cliptop = index <= SLOT_INSTALL ? T(DRVITEM_OFSY) : top;
    {
        ClipRegion clip(0, cliptop, g.x + g.w, v.height);
        c.setclip(&clip);
    }
    if (parent && theme_num(DRVITEM_LINE_WIDTH) && !(r.kind & ROW_PACKNAME))
        c.drawconnector(g.x, g.y, v.scroll, int(parent->top()));

    const int style = itembar_boxstyle(r, index);
    int hover = hover_zone >= 0 ? 1 : 0;
    if (index == SLOT_INSTALL && r.install_status && installmode.load() == 0)
        hover = int(((tick_count() - m.anim_start.load()) / 200) & 1);
    c.box_draw(g.x, g.y, g.x + g.w, g.y + wy, style + hover);

    const int round = style < BOX_COUNT ? theme_scaled(theme_num(box_table[style] + BOX_OUTLINE_ROUND)) : 0;
    ClipRegion row_clip(g.x, std::max(g.y, cliptop), g.x + g.w, g.y + wy, round);
    c.setclip(&row_clip);
    if (r.permille)
        c.box_draw(g.x, g.y, g.x + int(int64_t(g.w) * r.permille / 1000), g.y + wy, BOX_PROGR);

    c.settextcolor(0);
    if (index < SLOT_COUNT)
        draw_slot(m, c, paint, index, r, style, g, hover_zone);
    else
        draw_device_row(m, c, r, index, style, g, hover_zone, cliptop, row_clip);
    c.clearclip();
    return 1;
}

int manager_draw(Manager &m, Canvas &c, ListPaint &paint) {
    auto lock = m.lock_rows();
    int hover_row = 0, hover_zone = 0;
    // With the keyboard in the list the hit-scan answers the keyboard row, wherever the pointer is.
    if (paint.mouse_inside || paint.view.kbpanel)
        manager_hitscan(m, paint.view, paint.mouse_x, paint.mouse_y, &hover_row, &hover_zone);

    c.box_draw(0, 0, std::max(paint.client_width, paint.view.width), paint.view.height, BOX_DRVLIST);
    const int top = int(manager_scroll_top(m));

    if (itembar_act.load() != SLOT_RESTOREPOINT) {
        const int act = itembar_act.load();
        if (act >= 0 && size_t(act) < m.item_count())
            m.itembar_setpercent(size_t(act));
    }
    m.manager_install_progress();

    const int dist0 = T(DRVITEM_DIST_Y0);
    for (size_t i = m.item_count(); i-- > 0;) {
        const itembar &r = m.item(i);
        if (r.shown)
            continue;
        if (i >= SLOT_RESTOREPOINT) {
            const int64_t t = r.top() - paint.view.scroll;
            if (t <= -dist0 || t > paint.view.height)
                continue;
            if (i > 0 && r.top() == m.item(i - 1).top())
                continue;
        }
        manager_drawitem(m, c, paint, i, -1, top);
    }
    int64_t largest = -1;
    for (size_t i = m.item_count(); i-- > 0;) {
        const itembar &r = m.item(i);
        if (!r.shown)
            continue;
        manager_drawitem(m, c, paint, i, hover_row > 0 && int(i) == hover_row ? hover_zone : -1, top);
        largest = std::max(largest, r.pos);
    }
    return largest < 0 ? 20 : int(largest / 65536) + 20;
}
