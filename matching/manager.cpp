#include "matching/manager.h"

#include <cstring>

#include "core/app.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/collection_load.h"
#include "database/hwidmatch.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "core/system.h"
#include "matching/hwidmatch.h"
#include "matching/list_texts.h"
#include "matching/matcher.h"
#include "matching/status.h"
#include "matching/window_iface.h"

using namespace lang;

Manager *manager_v[2] = {nullptr, nullptr};
std::atomic<Manager *> manager_g{nullptr};

namespace {

bool script_mode() {
    return (g_settings.flags & FLAG_SCRIPTMODE) != 0;
}
} // namespace

void manager_shown_init(Matcher *matcher) {
    if (Manager *m = manager_g.load())
        m->manager_init(matcher);
}
void manager_shown_populate() {
    if (Manager *m = manager_g.load())
        m->manager_populate();
}
void manager_shown_filter(int filters) {
    if (Manager *m = manager_g.load())
        m->manager_filter(filters);
}
void manager_shown_print() {
    if (Manager *m = manager_g.load())
        m->manager_print();
}

void ShownList::bind(Matcher *matcher) {
    manager_shown_init(matcher);
}

void ShownList::populate() {
    manager_shown_populate();
}

void ShownList::filter(int filters) {
    manager_shown_filter(filters);
}

void ShownList::print() {
    manager_shown_print();
}

void ListLoadProgress::itembar_settext(int slot, int status, const char16_t *text, int done, int total,
                                       int permille) {
    if (Manager *m = manager_g.load())
        m->manager_itembar_settext(slot, status, text, done, total, permille);
}

void ListLoadProgress::setactive(int slot, bool shown) {
    if (Manager *m = manager_g.load())
        m->manager_setactive(slot, shown ? 1 : 0);
}

void ListLoadProgress::setslottext(int slot, const char16_t *text, int permille) {
    if (Manager *m = manager_g.load())
        m->manager_setslottext(slot, text, permille);
}

void ListVirusAlerts::virus_alert(int row) {
    if (Manager *m = manager_g.load())
        m->manager_setactive(row, 1);
}

void ListVirusAlerts::virus_alerts_shown() {
    // The drive check runs on the window's thread: lay the list out at once.
    if (Manager *m = manager_g.load())
        m->manager_setpos();
}

Manager::Manager(ManagerLinks &links, const ListTexts &texts, ListWindow &window)
    : links_(links), texts_(texts), window_(window) {
    for (size_t i = 0; i < SLOT_COUNT; i++)
        slots[i] = itembar::make(texts_, nullptr, nullptr, i, 0, ROW_FIRST);
}

itembar Manager::slot_copy(int slot) const {
    if (slot < 0 || slot >= SLOT_COUNT)
        return itembar();
    std::lock_guard<std::mutex> lk(slot_lock);
    return slots[size_t(slot)];
}

void Manager::manager_init(Matcher *m) {
    matcher = m;
    rows.clear();
    std::lock_guard<std::mutex> lk(slot_lock);
    for (size_t i = 0; i < SLOT_COUNT; i++)
        slots[i] = itembar::make(texts_, nullptr, nullptr, i, 0, ROW_FIRST);
}

void Manager::manager_populate() {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    rows.clear();
    if (!matcher)
        return;
    std::vector<int> order;
    matcher->sort(order);
    // A row is a few kilobytes: make room once instead of moving them all at each growth.
    size_t count = 0;
    for (int d : order)
        if (d >= 0 && size_t(d) < matcher->devicematch_count()) {
            const uint64_t n = matcher->devicematch_at(size_t(d))->num_matches;
            count += n ? size_t(2 * n) : 1;
        }
    rows.reserve(rows.size() + count);
    for (size_t k = 0; k < order.size(); k++) {
        if (order[k] < 0 || size_t(order[k]) >= matcher->devicematch_count())
            continue;
        DeviceMatch *d = matcher->devicematch_at(size_t(order[k]));
        const uint64_t group = k + SLOT_COUNT;
        if (!d->num_matches) {
            rows.push_back(itembar::make(texts_, d, nullptr, group, order[k], ROW_FIRST));
            continue;
        }
        for (uint64_t i = 0; i < d->num_matches; i++) {
            HwidMatch *hm = matcher->hwidmatch_at(size_t(d->start_matches + i));
            rows.push_back(itembar::make(texts_, d, hm, group, order[k], ROW_PACKNAME));
            rows.push_back(itembar::make(texts_, d, hm, group, order[k], i == 0 ? ROW_FIRST : 0));
        }
    }
}

namespace {

struct StatusPair {
    int filter, status;
};
const StatusPair status_pairs[6] = {
    {FILTER_SHOW_CURRENT, STATUS_CURRENT}, {FILTER_SHOW_NEWER, STATUS_NEW},
    {FILTER_SHOW_OLD, STATUS_OLD},         {FILTER_SHOW_WORSE_RANK, STATUS_WORSE},
    {FILTER_SHOW_BETTER, STATUS_BETTER},   {FILTER_SHOW_MISSING, STATUS_MISSING},
};

bool pack_has_word(const HwidMatch &hm, const std::vector<std::u16string> &names) {
    const char16_t *file = hm.get_pack_name();
    for (const std::u16string &w : names) {
        std::u16string needle = u"dp_" + w + u"_";
        if (str16_istr(file, needle.c_str()))
            return true;
    }
    return false;
}

} // namespace

void Manager::manager_filter(int filters, const std::vector<std::u16string> *names) {
    std::lock_guard<std::recursive_mutex> rl(rows_lock);
    const uint32_t flags = g_settings.flags;
    const State *state = matcher ? matcher->get_state() : nullptr;
    itembar *pending_pack = nullptr;
    itembar *last_pack = nullptr;

    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        while (end < rows.size() && rows[end].group == rows[first].group)
            end++;
        int counts[6] = {};
        int n = 0;
        bool online_passed = false;
        int j = 0;
        for (size_t idx = first; idx < end; idx++) {
            itembar &r = rows[idx];
            const DeviceMatch *dm = r.devicematch;
            if (!r.hwidmatch) {
                int s = dm ? dm->status : 0;
                r.shown = ((filters & FILTER_SHOW_NF_STANDARD) && (s & STATUS_NF_STANDARD)) ||
                          ((filters & FILTER_SHOW_NF_UNKNOWN) && (s & STATUS_NF_UNKNOWN)) ||
                          ((filters & FILTER_SHOW_NF_MISSING) && (s & STATUS_NF_MISSING));
                continue;
            }
            r.shown = 0;
            if (r.kind & ROW_PACKNAME) {
                pending_pack = &r;
                continue;
            }
            const int jj = j++;
            if ((flags & FLAG_FILTERSP) && jj > 0)
                continue;
            if (r.checked || r.install_status)
                r.shown = 1;
            HwidMatch &hm = *r.hwidmatch;
            if (!(filters & FILTER_SHOW_INVALID) && !hm.is_valid())
                continue;
            if (hm.status & STATUS_DUP) {
                if (!(filters & FILTER_SHOW_DUP))
                    continue;
                // A duplicate is worth a line only when no shown row before it carries the same INF.
                bool same_shown = false;
                for (size_t k = first; k < idx; k++)
                    if (rows[k].shown && rows[k].hwidmatch && !(rows[k].kind & ROW_PACKNAME) &&
                        rows[k].hwidmatch->get_inf_checkvalue() == hm.get_inf_checkvalue())
                        same_shown = true;
                if (!same_shown)
                    r.shown = 1;
            }
            const bool online = hm.driverpack && hm.is_online_pack();
            if (n == 0 && (filters & FILTER_SHOW_MISSING) && (hm.status & STATUS_MISSING)) {
                r.shown = 1;
                if (online && !online_passed)
                    online_passed = true;
                else
                    n = 1;
            }
            if ((flags & FLAG_FILTERSP) && hm.altsectscore == 2 && state && !is_signed_for_os(hm, *state))
                hm.altsectscore = 1;
            const bool problem = dm && dm->device && dm->device->problem;
            const bool has_driver = dm && dm->driver;
            for (int p = 0; p < 6 && n == 0; p++) {
                if (!(filters & status_pairs[p].filter) || !(hm.status & status_pairs[p].status))
                    continue;
                if (!((filters & (FILTER_SHOW_INVALID | FILTER_SHOW_WORSE_RANK)) || problem || !has_driver ||
                      hm.altsectscore > 1))
                    continue;
                if ((filters & FILTER_SHOW_OLD) && (hm.status & STATUS_BETTER))
                    continue;
                if ((filters & (FILTER_SHOW_NEWER | FILTER_SHOW_WORSE_RANK | FILTER_SHOW_INVALID)) ==
                        FILTER_SHOW_NEWER &&
                    (hm.status & STATUS_WORSE) && !problem && has_driver)
                    continue;
                r.shown = 1;
                if (online && !online_passed)
                    online_passed = true;
                else {
                    counts[p]++;
                    n++;
                }
            }
            if (r.shown && (flags & FLAG_SHOWDRPNAMES2) && pending_pack) {
                if (!last_pack || pending_pack->hwidmatch->compare_pack(*last_pack->hwidmatch) != 0) {
                    pending_pack->shown = 1;
                    last_pack = pending_pack;
                }
            }
            if (!online && (hm.status & STATUS_CURRENT))
                n++;
        }
        first = end;
    }

    if (names && !names->empty())
        for (itembar &r : rows)
            if (r.shown && r.hwidmatch && !pack_has_word(*r.hwidmatch, *names))
                r.shown = 0;

    bool any_candidate = false;
    for (itembar &r : rows) {
        if (!r.shown || !r.hwidmatch)
            r.checked = 0;
        else if (!(r.kind & ROW_PACKNAME))
            any_candidate = true;
    }

    std::lock_guard<std::mutex> lk(slot_lock);
    itembar &s8 = slots[SLOT_NOUPDATES];
    if (rows.empty())
        s8.shown = 1;
    else if (!any_candidate)
        s8.shown = g_settings.statemode == STATEMODE_LOCAL && matcher && matcher->get_collection() &&
                   matcher->get_collection()->driverpack_list.size() > 1;
    else
        s8.shown = 0;
    itembar &s13 = slots[SLOT_RESTOREPOINT];
    s13.shown = any_candidate && g_settings.statemode != STATEMODE_SNAPSHOT && !(flags & FLAG_NORESTOREPNT);
    if (!s13.install_status) {
        bool on = state && links_.restore_enabled(*state);
        s13.install_status = on ? STR_RESTOREPOINT : STR_RESTOREPOINTS_DISABLED;
    }
}

void Manager::manager_print() {
    if (!(g_log.verbose & LOG_VERBOSE_MANAGER) || !matcher)
        return;
    const State *state = matcher->get_state();
    log_write("{manager_print\n");
    int count = 0;
    for (size_t i = SLOT_COUNT; i < item_count(); i++) {
        const itembar &r = item(i);
        if (!r.shown || (r.kind & ROW_PACKNAME) || !r.devicematch)
            continue;
        if ((g_settings.flags & FLAG_FILTERSP) && r.hwidmatch && state &&
            !is_signed_for_os(*r.hwidmatch, *state))
            continue;
        std::u16string st = itembar_status_text(texts_, r);
        log_write("\n$%04d, %S\n", int(i - SLOT_COUNT), st.c_str());
        if (state && r.devicematch->device) {
            r.devicematch->device->print(*state);
            if (r.devicematch->driver) {
                log_write("Installed driver\n");
                r.devicematch->driver->print(*state);
            }
        }
        if (r.hwidmatch) {
            log_write("Available driver\n");
            hwidmatch_print(*r.hwidmatch);
        }
        count++;
    }
    log_write("}manager_print[%d]\n\n", count);
}

int Manager::manager_countselected() const {
    int n = 0;
    for (const itembar &r : rows)
        if (r.checked)
            n++;
    return n;
}

int Manager::manager_has_pack(const char16_t *text) const {
    for (const itembar &r : rows)
        if (r.shown && r.hwidmatch && r.hwidmatch->driverpack &&
            str16_istr(r.hwidmatch->get_pack_name(), text))
            return 1;
    return 0;
}

int Manager::manager_pack_unneeded(const char16_t *text) const {
    for (const itembar &r : rows)
        if (r.shown && r.hwidmatch && r.hwidmatch->driverpack && r.hwidmatch->is_online_pack() &&
            str16_istr(r.hwidmatch->get_pack_name(), text))
            return 0;
    return 1;
}

State *Manager::manager_getstate() const {
    return matcher ? matcher->get_state() : nullptr;
}

int Manager::manager_getlocale() const {
    State *s = manager_getstate();
    return s ? s->getLocale() : 0;
}

void Manager::manager_setslottext(int slot, const char16_t *text, int permille) {
    if (script_mode() || slot < 0 || slot >= SLOT_COUNT)
        return;
    {
        std::lock_guard<std::mutex> lk(slot_lock);
        itembar &r = slots[size_t(slot)];
        str16_copy(r.text, ITEMBAR_TEXT, text ? text : u"");
        r.permille = permille;
        r.shown = 1;
    }
    window_.repaint_list();
}

void Manager::manager_setactive(int slot, int shown) {
    if (slot < 0 || slot >= SLOT_COUNT)
        return;
    std::lock_guard<std::mutex> lk(slot_lock);
    slots[size_t(slot)].shown = shown;
}

void Manager::manager_itembar_settext(int slot, int shown, const char16_t *text, int64_t done, int64_t total,
                                      int64_t permille) {
    if (script_mode() || slot < 0 || slot >= SLOT_COUNT)
        return;
    {
        std::lock_guard<std::mutex> lk(slot_lock);
        itembar &r = slots[size_t(slot)];
        if (text)
            str16_copy(r.text, ITEMBAR_TEXT, text);
        if (done >= 0)
            r.done = done;
        if (total >= 0)
            r.total = total;
        r.permille = permille >= 0 ? permille : r.done * 1000 / (r.total ? r.total : 1);
        r.shown = shown;
    }
    manager_setpos();
    window_.repaint_list();
}
