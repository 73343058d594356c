// Selection, grouping, layout, animation and install progress of the driver list.
#include <algorithm>

#include "core/app.h"
#include "matching/loader.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/hwidmatch.h"
#include "inventory/state.h"
#include "matching/hwidmatch.h"
#include "matching/list_texts.h"
#include "matching/manager.h"
#include "matching/matcher.h"
#include "matching/status.h"

using namespace lang;

namespace {
// Longest gap between two animation steps taken into account; every move ends long before it, and
// the bound keeps the time-by-speed product inside 64 bits after any gap in the timer.
constexpr int64_t ANIM_MAX_ELAPSED = int64_t(1) << 20;
} // namespace

void Manager::group_range(size_t i, size_t &first, size_t &end) const {
    first = end = i;
    if (i < SLOT_COUNT) {
        end = i + 1;
        return;
    }
    const uint64_t g = item(i).group;
    while (first > SLOT_COUNT && item(first - 1).group == g)
        first--;
    while (end < item_count() && item(end).group == g)
        end++;
}

bool Manager::selection_blocked() const {
    bool paused = links_.updater_is_paused();
    return installmode != 0 && !paused;
}

void Manager::manager_selectall() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    if (selection_blocked())
        return;
    ListWindow &w = window_;
    itembar &s13 = slots[SLOT_RESTOREPOINT];
    if (s13.install_status == STR_RESTOREPOINT && s13.shown && !w.kbpanel()) {
        w.set_restorepoint_checkbox(true);
        s13.checked = 1;
        manager_setpos();
        w.repaint_list();
    }
    bool have_group = false;
    uint64_t group = 0;
    for (itembar &r : rows) {
        r.checked = 0;
        if (r.shown && (!have_group || r.group != group) && r.hwidmatch && !(r.kind & ROW_PACKNAME)) {
            have_group = true;
            group = r.group;
            if (!r.install_status)
                r.checked = 1;
        }
    }
}

void Manager::manager_selectnone() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    if (selection_blocked())
        return;
    ListWindow &w = window_;
    itembar &s13 = slots[SLOT_RESTOREPOINT];
    if (s13.shown && !w.kbpanel()) {
        w.set_restorepoint_checkbox(false);
        s13.checked = 0;
        manager_setpos();
        w.repaint_list();
    }
    for (itembar &r : rows)
        r.checked = 0;
}

void Manager::collapse_group(size_t i) {
    size_t first, end;
    group_range(i, first, end);
    for (size_t k = first; k < end; k++) {
        itembar &r = item(k);
        if (!(r.kind & ROW_PACKNAME))
            r.shown = (r.shown & SHOWN_FILTER) | (r.checked ? SHOWN_KEPT : 0);
    }
}

void Manager::manager_toggle(size_t index) {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    if (selection_blocked() || index >= item_count())
        return;
    // Slot rows other than the restore point carry no check mark.
    if (index < SLOT_COUNT && index != SLOT_RESTOREPOINT)
        return;
    itembar &r = item(index);
    if (index >= SLOT_COUNT && !r.hwidmatch)
        return;
    ListWindow &w = window_;
    const int c = r.checked;
    r.checked = 1 - c;
    // Only driver rows show the stop of their own installation; the restore point keeps its status.
    if (installmode != 0 && index >= SLOT_COUNT) {
        if (c == 1)
            r.install_status = STR_INST_STOPPING;
        else if (r.install_status == STR_INST_STOPPING)
            r.install_status = 0;
    }
    if (index == SLOT_RESTOREPOINT && !w.kbpanel()) {
        w.set_restorepoint_checkbox(r.checked != 0);
        manager_setpos();
        w.repaint_list();
    }
    size_t first, end;
    group_range(index, first, end);
    for (size_t k = first; k < end; k++)
        if (k != index)
            item(k).checked = 0;
    if (r.checked && (r.shown & SHOWN_EXPANDED)) {
        collapse_group(index);
        manager_setpos();
    }
    w.redraw_main();
}

void Manager::manager_set_restorepoint(bool on) {
    ListWindow &w = window_;
    if (w.kbpanel())
        return;
    w.set_restorepoint_checkbox(on);
    slots[SLOT_RESTOREPOINT].checked = on ? 1 : 0;
    manager_setpos();
    w.repaint_list();
}

void Manager::manager_expand(size_t index, int mode) {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    if (index < SLOT_COUNT || index >= item_count())
        return;
    itembar &r = item(index);
    if (r.shown & SHOWN_EXPANDED) {
        if (mode == 1)
            return;
        collapse_group(index);
    } else {
        if (mode == 2)
            return;
        size_t first, end;
        group_range(index, first, end);
        for (size_t k = first; k < end; k++) {
            itembar &g = item(k);
            if (g.hwidmatch && !(g.hwidmatch->status & STATUS_INVALID) && !(g.kind & ROW_PACKNAME))
                g.shown |= SHOWN_EXPANDED;
        }
    }
    manager_setpos();
}

void Manager::manager_setpos() {
    ListWindow &w = window_;
    if (w.on_window_thread())
        layout();
    else
        w.post_relayout();
}

void Manager::layout() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    const int64_t y0 = list_theme(texts_, themevar::DRVITEM_DIST_Y0);
    const int64_t y1 = list_theme(texts_, themevar::DRVITEM_DIST_Y1);
    const int64_t y2 = list_theme(texts_, themevar::DRVITEM_DIST_Y2);
    int64_t y = list_theme(texts_, themevar::DRVITEM_OFSY);
    // The setters of other threads write the slot rows' visibility under this lock.
    std::unique_lock<std::mutex> lk(slot_lock);
    uint64_t last_group = 0;
    bool last_is_slot = false;
    uint64_t last_device_cands = 0;
    for (size_t i = 0; i < item_count(); i++) {
        itembar &r = item(i);
        int64_t target = y;
        if (r.shown) {
            int64_t step = y0;
            const bool no_cands = r.devicematch && !r.hwidmatch;
            if (r.group == last_group ||
                (no_cands && last_group >= SLOT_RESTOREPOINT && last_device_cands == 0))
                step = y1;
            if (last_is_slot)
                step += y2;
            y += step;
            target = y;
            last_group = r.group;
            last_is_slot = i < SLOT_COUNT;
            if (r.devicematch)
                last_device_cands = r.devicematch->num_matches;
        }
        r.pos_start = r.pos;
        r.pos_target = target * 65536;
        r.pos_speed = (r.pos_target - r.pos_start) / 500;
        if (r.pos_speed == 0)
            r.pos_speed = r.pos_start <= r.pos_target ? -500 : 500;
    }
    lk.unlock();
    window_.start_timer(TIMER_ANIMATE, 16);
    anim_start = tick_count();
}

bool Manager::manager_animate() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    int64_t t = int64_t(tick_count() - anim_start);
    t = std::clamp<int64_t>(t, 0, ANIM_MAX_ELAPSED);
    bool go_on = false;
    for (size_t i = 0; i < item_count(); i++) {
        itembar &r = item(i);
        if (r.pos == r.pos_target)
            continue;
        const int64_t p = r.pos_start + t * r.pos_speed;
        r.pos = r.pos_speed > 0 ? std::min(p, r.pos_target) : std::max(p, r.pos_target);
        go_on = true;
    }
    ListWindow &w = window_;
    const int64_t T = w.scroll_target();
    if (T != 0) {
        const int64_t y0 = list_theme(texts_, themevar::DRVITEM_DIST_Y0);
        int64_t e = w.list_scroll();
        const int64_t H = w.list_height();
        const int64_t top = T - 2 * y0;
        if (e > top) {
            e = std::max(top, (e - 1) - ((e - 1) - top) / 10);
            w.set_list_scroll(int(e));
            go_on = true;
        }
        const int64_t bottom = T + y0 - H;
        if (e < bottom) {
            e = std::min(bottom, (e + 1) - ((e + 1) - bottom) / 10);
            w.set_list_scroll(int(e));
            go_on = true;
        }
    }
    if (go_on)
        return true;
    // Slot 12 blinks after an installation as long as the timer runs.
    return installmode == 0 && slots[SLOT_INSTALL].install_status != 0;
}

void Manager::manager_testitembars() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    manager_filter(FILTER_SHOW_NEWER | FILTER_SHOW_CURRENT);
    str16_copy(g_settings.drpext_dir, SETTINGS_TEXT, u"drpext");
    slots[0].pos = 1; // marks the sample view, so that a new list does not take its states
    if (!(g_settings.flags & FLAG_SCRIPTMODE))
        for (int i = 1; i < SLOT_COUNT; i++) {
            if (i == SLOT_VIRUS_RECYCLER || i == SLOT_VIRUS_HIDDEN || i == SLOT_EMPTYDRP || i == SLOT_DRPEXT)
                continue;
            itembar &r = slots[size_t(i)];
            r.done = 0;
            r.total = 1;
            r.permille = 0;
            r.shown = 1;
        }
    window_.repaint_list();
    // One sample of every look: install states, the status pairs, and the not-found kinds.
    static const int install_status[6] = {194, 195, 194, 196, 197, 198};
    static const int install_permille[6] = {300, 900, 400, 0, 0, 0};
    static const int cand_status[12] = {8, 16, 2114, 33, 34, 36, 65, 66, 68, 129, 130, 132};
    static const int nf_status[3] = {STATUS_NF_MISSING, STATUS_NF_STANDARD, STATUS_NF_UNKNOWN};
    int k = 0;
    uint64_t group = 15, prev_group = ~uint64_t(0);
    for (size_t i = 0; i < item_count(); i++) {
        if (i >= 1 && i < SLOT_COUNT)
            continue;
        itembar &r = item(i);
        if (!r.shown || !r.devicematch || !r.devicematch->device)
            continue;
        if (r.group == prev_group) {
            r.shown = 0;
            continue;
        }
        prev_group = r.group;
        if (k >= 22) {
            r.shown = 0;
            r.group = group;
            if (r.hwidmatch)
                r.hwidmatch->altsectscore = 2;
            continue;
        }
        if (k == 0 || k == 6 || k == 9 || k == 18 || k == 21)
            group++;
        r.checked = 0;
        r.group = group;
        if (r.hwidmatch)
            r.hwidmatch->altsectscore = 2;
        if (k < 6) {
            r.install_status = install_status[k];
            r.permille = install_permille[k];
            r.checked = k < 2;
        } else if (k < 18) {
            if (r.hwidmatch)
                r.hwidmatch->status = cand_status[k - 6];
        } else if (k < 21) {
            r.hwidmatch = nullptr;
            r.devicematch->status = nf_status[k - 18];
        } else {
            r.shown = 0;
        }
        k++;
    }
}

void Manager::manager_clear_install_status() {
    for (itembar &r : rows) {
        r.install_status = 0;
        r.permille = 0;
    }
    {
        std::lock_guard<std::mutex> lk(slot_lock);
        slots[SLOT_INSTALL].shown = 0;
        const State *state = manager_getstate();
        bool on = state && links_.restore_enabled(*state);
        slots[SLOT_RESTOREPOINT].install_status = on ? STR_RESTOREPOINT : STR_RESTOREPOINTS_DISABLED;
    }
    manager_refilter(g_settings.filters);
    manager_setpos();
    invalidate(4 | 8);
}

void Manager::itembar_setpercent(size_t index) {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    if (itembar_act == SLOT_RESTOREPOINT || index >= item_count())
        return;
    itembar &r = item(index);
    const int s = r.install_status;
    const int64_t total = extract_total;
    if ((s == STR_INST_EXTRACT || s == STR_INST_INSTALL || s == STR_INST_INSTALLING ||
         s == STR_EXTR_EXTRACTING || s == STR_REST_CREATING) &&
        total != 0) {
        const int64_t m = ((install_flags & 1) && r.checked) ? 900 : 1000;
        const int64_t done = std::clamp<int64_t>(extract_completed, 0, total > 0 ? total : 0);
        r.permille = int64_t((__int128)m * done / total);
    } else
        r.permille = 0;
}

void Manager::manager_install_progress() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    itembar &s12 = slots[SLOT_INSTALL];
    if (installmode == 0) {
        s12.permille = 0;
        return;
    }
    int64_t k = 0, f = 0;
    for (const itembar &r : rows) {
        if (r.install_status == STR_INST_STOPPING)
            continue;
        if (r.install_status || r.checked)
            k++;
        if (!r.checked && r.install_status)
            f++;
    }
    if (k == 0)
        return;
    s12.total = k;
    s12.done = f;
    s12.permille = f * 1000 / k;
    const int64_t act = itembar_act;
    if (act != SLOT_RESTOREPOINT && act >= int64_t(SLOT_COUNT) && act < int64_t(item_count()) &&
        item(size_t(act)).checked)
        s12.permille += item(size_t(act)).permille / k;
    bool paused = links_.updater_is_paused();
    if (s12.permille > 0 && installmode == 1 && paused)
        window_.taskbar_progress(2, s12.permille, 1000);
}
