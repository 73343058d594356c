// A new list: slot rows, rebuild and the hand-over of row states from the list shown before.
#include <cstring>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/hwidmatch.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "matching/hwidmatch.h"
#include "matching/manager.h"
#include "matching/matcher.h"

namespace {

const char16_t *driver_key(const itembar &r, const State *s) {
    if (!s || !r.devicematch || !r.devicematch->device)
        return u"";
    return s->text(r.devicematch->device->Driver);
}

const char16_t *description(const itembar &r, const State *s) {
    if (!s || !r.devicematch || !r.devicematch->device)
        return u"";
    return s->text(r.devicematch->device->Devicedesc);
}

// The two lists belong to different bundles whose driverpacks are separate objects: a candidate is
// the same when its driverpack (folder and file name) and its record are.
bool same_candidate(const HwidMatch &a, const HwidMatch &b) {
    if (a.hwid_index != b.hwid_index)
        return false;
    if (a.driverpack == b.driverpack)
        return true;
    if (!a.driverpack || !b.driverpack)
        return false;
    return str16_cmp(a.get_pack_name(), b.get_pack_name()) == 0 &&
           str16_cmp(a.get_pack_folder(), b.get_pack_folder()) == 0;
}

bool rows_match(const itembar &a, const State *sa, const itembar &b, const State *sb) {
    if (!a.devicematch || !b.devicematch)
        return false;
    // A driverpack-name line shares its candidate with the row below it; it only ever takes over
    // another name line, so that check marks and install states stay on candidate rows.
    if ((a.kind & ROW_PACKNAME) != (b.kind & ROW_PACKNAME))
        return false;
    if (a.hwidmatch && b.hwidmatch)
        return same_candidate(*a.hwidmatch, *b.hwidmatch);
    const char16_t *ka = driver_key(a, sa);
    if (*ka)
        return str16_cmp(ka, driver_key(b, sb)) == 0;
    const char16_t *da = description(a, sa);
    if (*da)
        return str16_cmp(da, description(b, sb)) == 0;
    return false;
}

void print_row(const char *head, size_t i, const itembar &r, const State *s) {
    log_info(head, int(i), driver_key(r, s), description(r, s));
    if (r.hwidmatch) {
        log_info("%d|\n", int(r.hwidmatch->hwid_index));
        hwidmatch_print(*r.hwidmatch);
    } else if (s && r.devicematch && r.devicematch->device)
        r.devicematch->device->print(*s);
}

} // namespace

void Manager::manager_sync(Manager &old) {
    {
        std::scoped_lock lk(slot_lock, old.slot_lock);
        slots = old.slots;
    }
    {
        std::scoped_lock rl(rows_lock, old.rows_lock);
        manager_populate();
        manager_refilter(g_settings.filters);
        manager_setactive(SLOT_SNAPSHOT, g_settings.statemode == STATEMODE_SNAPSHOT);
        manager_setactive(SLOT_DRPEXT, g_settings.drpext_dir[0] != 0);
        manager_carry_over(old);
        manager_setpos();
    }
    log_info("}Sync\n");
    // Only the fresh-list bit was consumed here; requests raised since stay for the next load.
    links_.load_request_clear(8);
    links_.sync_unlock();
    links_.updater_populate_list(0);
    manager_autoinstall();
}

void Manager::manager_carry_over(Manager &old) {
    if (old.is_sample_view())
        return;
    if (links_.load_request() & 8)
        return;
    const State *sn = manager_getstate();
    const State *so = old.manager_getstate();
    log_info("{Updated %d->%d %d\n", int(old.item_count()), int(item_count()),
             sn ? int(sn->getDevices_list().size()) : 0);
    const int echo = g_log.echo;
    g_log.echo = 1;
    const bool detailed = (g_log.verbose & LOG_VERBOSE_DEVSYNC) && old.item_count() > 20;

    const int64_t act = itembar_act;
    if (act >= int64_t(SLOT_COUNT) && act < int64_t(old.item_count())) {
        const itembar &b = old.item(size_t(act));
        for (size_t i = SLOT_COUNT; i < item_count(); i++)
            if (rows_match(item(i), sn, b, so)) {
                log_info("Act %d -> %d\n", int(act), int(i));
                itembar_act = int(i);
                break;
            }
    }

    for (size_t i = SLOT_COUNT; i < item_count(); i++) {
        itembar &a = item(i);
        bool found = false;
        for (size_t k = SLOT_COUNT; k < old.item_count(); k++) {
            itembar &b = old.item(k);
            if (b.shown == SHOWN_CARRIED || !rows_match(a, sn, b, so))
                continue;
            std::memcpy(a.text, b.text, sizeof a.text);
            a.install_status = b.install_status;
            a.done = b.done;
            a.total = b.total;
            a.permille = b.permille;
            a.shown = b.shown;
            a.checked = b.checked;
            a.pos_start = b.pos_start;
            a.pos = b.pos;
            a.pos_target = b.pos_target;
            a.pos_speed = b.pos_speed;
            b.shown = SHOWN_CARRIED;
            found = true;
            break;
        }
        if (!found && detailed)
            print_row("\nAdded   $%04d|%S|%S|", i, a, sn);
    }
    if (detailed)
        for (size_t k = SLOT_COUNT; k < old.item_count(); k++)
            if (old.item(k).shown != SHOWN_CARRIED)
                print_row("\nDeleted $%04d|%S|%S|", k, old.item(k), so);
    log_info("}Updated\n");
    g_log.echo = echo;
}
