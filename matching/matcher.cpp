#include "matching/matcher.h"

#include "core/log.h"
#include "core/pool.h"
#include "core/text.h"
#include "core/thread.h"
#include "database/driverpack.h"
#include "inventory/state.h"
#include "matching/devicelist.h"
#include "matching/ordering.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr size_t HWID_TEXT_MAX = 1024;

CandidateKey key_of(const HwidMatch &hm) {
    CandidateKey k;
    k.altsectscore = hm.altsectscore;
    k.score = hm.score;
    k.date = hm.get_version();
    k.decorscore = hm.decorscore;
    k.markerscore = hm.markerscore;
    k.status = hm.status;
    return k;
}

bool same_inf_entry(const HwidMatch &x, const HwidMatch &y) {
    if (x.get_inf_checkvalue() != y.get_inf_checkvalue() || std::strcmp(x.get_hwid(), y.get_hwid()) != 0)
        return false;
    char a[SECTIONNAME_BUFFER], b[SECTIONNAME_BUFFER];
    a[0] = b[0] = 0;
    x.get_section_name(a);
    y.get_section_name(b);
    return std::strcmp(a, b) == 0;
}

} // namespace

MatcherImp::MatcherImp() = default;

Matcher *create_matcher() {
    return new MatcherImp;
}

void MatcherImp::init(State *s, Collection *c) {
    state = s;
    col = c;
    devicematch_list.clear();
    hwidmatch_list.clear();
}

void MatcherImp::set_marker(const char *text) {
    marker.assign(text ? text : "");
    if (marker.size() >= NOTEBOOK_MARKER_SIZE)
        marker.resize(NOTEBOOK_MARKER_SIZE - 1);
}

void MatcherImp::collect(DeviceMatch *dm, const char16_t *id, int n, bool in_hwid,
                         const PackKeyFilter &filter, std::vector<HwidMatch> &out,
                         CandidateMemo *memo) const {
    std::string text = u16_to_ansi(id ? id : u"");
    if (text.size() >= HWID_TEXT_MAX)
        text.resize(HWID_TEXT_MAX - 1);
    str_toupper(text.data(), text.size());
    const int key = int(aphash(text.data(), text.size()));

    // Only the packs that may hold the hash are asked, still in list order.
    filter.for_packs(key, [&](size_t pack) {
        Driverpack &drp = col->driverpack_list[pack];
        drp.indexes.for_each_value(key, [&](int idx) {
            if (idx < 0 || size_t(idx) >= drp.hwid_list.size())
                return;
            // The table holds hashes only: an entry is a candidate when its id text is the device's.
            if (std::strcmp(drp.get_text(drp.hwid_list[size_t(idx)].hwid_text), text.c_str()) != 0)
                return;
            HwidMatch hm;
            hwidmatch_init(hm, &drp, uint64_t(idx), n, in_hwid, *state, dm, *this, memo);
            out.push_back(hm);
            dm->num_matches++;
        });
    });
}

void MatcherImp::find_hwid(DeviceMatch *dm, const char16_t *id, int n, bool in_hwid) {
    collect(dm, id, n, in_hwid, col->key_filter(), hwidmatch_list, nullptr);
}

namespace {

// One device's record and candidates, made on whichever thread took the device.
struct DeviceWork {
    DeviceMatch dm;
    std::vector<HwidMatch> found;
};

} // namespace

void MatcherImp::populate() {
    timer_start(time_matcher);
    laptop = state->isLaptop();
    const PackKeyFilter &filter = col->key_filter();

    std::vector<Device> &devices = state->getDevices_list();
    std::vector<Driver> &drivers = state->getDrivers_list();
    std::vector<DeviceWork> work(devices.size());

    // Devices are independent: they are matched on several cores, each thread with its own memo, and
    // put together in device order afterwards, so the result does not depend on the threads.
    std::atomic<size_t> next{0};
    auto match_devices = [&] {
        CandidateMemo memo;
        for (size_t d; (d = next.fetch_add(1, std::memory_order_relaxed)) < devices.size();) {
            Device &device = devices[d];
            DeviceWork &w = work[d];
            DeviceMatch &dm = w.dm;
            dm.device = &device;
            if (device.driver_index >= 0 && size_t(device.driver_index) < drivers.size())
                dm.driver = &drivers[size_t(device.driver_index)];
            for (int n = 0;; n++) {
                const char16_t *id = state->id_text_at(device.HardwareID, n);
                if (!id)
                    break;
                collect(&dm, id, n, true, filter, w.found, &memo);
            }
            for (int n = 0;; n++) {
                const char16_t *id = state->id_text_at(device.CompatibleIDs, n);
                if (!id)
                    break;
                collect(&dm, id, n, false, filter, w.found, &memo);
            }
            if (dm.num_matches == 0) {
                w.found.push_back(HwidMatch());
                if (dm.is_missing(*state))
                    dm.status = STATUS_NF_MISSING;
                else if (dm.driver && str16_istr(state->text(dm.driver->InfPath), u"oem"))
                    dm.status = STATUS_NF_UNKNOWN;
                else
                    dm.status = STATUS_NF_STANDARD;
            } else if (dm.num_matches > 1) {
                sort_run(w.found.data(), size_t(dm.num_matches));
            }
        }
    };
    // A thread per few dozen devices at most: starting one costs more than matching a handful.
    size_t threads = std::min(hardware_threads(), devices.size() / 24 + 1);
    run_on_threads(threads, match_devices);

    size_t total = 0;
    for (const DeviceWork &w : work)
        total += w.found.size();
    devicematch_list.clear();
    hwidmatch_list.clear();
    devicematch_list.reserve(work.size());
    hwidmatch_list.reserve(total);
    for (DeviceWork &w : work) {
        w.dm.start_matches = hwidmatch_list.size();
        hwidmatch_list.insert(hwidmatch_list.end(), w.found.begin(), w.found.end());
        devicematch_list.push_back(w.dm);
    }
    // The records under construction are gone; point every candidate at its stored device.
    for (DeviceMatch &dm : devicematch_list)
        for (uint64_t i = 0; i < dm.num_matches; i++)
            hwidmatch_list[dm.start_matches + i].devicematch = &dm;
    timer_stop(time_matcher);
}

void MatcherImp::sort_run(HwidMatch *run, size_t n) {
    selection_sort(run, n, [](const HwidMatch &x, const HwidMatch &y) {
        return candidate_better(key_of(x), key_of(y));
    });
    mark_duplicates(run, n, &HwidMatch::status, STATUS_DUP, same_inf_entry);
}

void MatcherImp::sort(std::vector<int> &order) const {
    const std::vector<DeviceMatch> &dms = devicematch_list;
    const std::vector<HwidMatch> &hms = hwidmatch_list;
    // What the pack comparison reads of each device's best candidate, looked up once: the order
    // compares every pair of devices.
    struct PackKey {
        bool unpacked = false;
        const char16_t *pack = nullptr;
        const char *folder = nullptr;
    };
    std::vector<PackKey> keys(dms.size());
    for (size_t d = 0; d < dms.size(); d++)
        if (dms[d].num_matches > 0) {
            const HwidMatch &hm = hms[dms[d].start_matches];
            keys[d].pack = hm.get_pack_name();
            keys[d].folder = hm.get_inf_folder();
            keys[d].unpacked = str16_istr(keys[d].pack, u"unpacked.7z") != nullptr;
        }
    device_display_order(
        order, dms.size(), [&](int d) { return dms[size_t(d)].is_missing(*state); },
        [&](int d) { return dms[size_t(d)].num_matches > 0; },
        [&](int a, int b) {
            const PackKey &x = keys[size_t(a)], &y = keys[size_t(b)];
            return HwidMatch::compare_pack_texts(x.unpacked, x.pack, x.folder, y.pack, y.folder);
        });
}

int MatcherImp::write_device_list(const char16_t *filename) const {
    std::vector<DeviceListEntry> entries;
    entries.reserve(devicematch_list.size());
    for (const Device &device : state->getDevices_list()) {
        DeviceListEntry e;
        e.name = state->text(device.FriendlyName);
        e.description = state->text(device.Devicedesc);
        e.manufacturer = state->text(device.Mfg);
        const char16_t *hwid = state->id_text_at(device.HardwareID, 0);
        e.hardware_id = hwid ? hwid : u"";
        e.driver_key = state->text(device.Driver);
        const std::vector<Driver> &drivers = state->getDrivers_list();
        if (device.driver_index >= 0 && size_t(device.driver_index) < drivers.size()) {
            const Driver &d = drivers[size_t(device.driver_index)];
            e.has_driver = true;
            e.driver.description = state->text(d.DriverDesc);
            e.driver.provider = state->text(d.ProviderName);
            e.driver.date = state->text(d.DriverDate);
            e.driver.version = state->text(d.DriverVersion);
            e.driver.matching_id = state->text(d.MatchingDeviceId);
            e.driver.inf_path = state->text(d.InfPath);
            e.driver.inf_section = state->text(d.InfSection);
        }
        entries.push_back(e);
    }
    return write_device_list_file(filename, entries);
}

const char16_t *MatcherImp::find_driverpack(const char16_t *text) const {
    return col ? col->find_newest_driverpack(text) : nullptr;
}

void MatcherImp::print() const {
    matcher_print(*this);
}

void detect_marker(const State &state, Matcher &matcher) {
    std::string marker = notebook_marker_for(state.getManuf());
    matcher.set_marker(marker.c_str());
    log_info("Marker: '%s'\n", matcher.get_marker());
}
