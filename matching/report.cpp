// The matcher's log table of every candidate of every device.
#include "matching/matcher.h"

#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "core/wstring.h"
#include "inventory/state.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// The seven variable columns of a candidate's row, as printed.
struct RowTexts {
    std::string section, pack, inf, manuf, version, hwid, desc;
};

RowTexts row_texts(const HwidMatch &hm) {
    RowTexts t;
    char buf[SECTIONNAME_BUFFER];
    buf[0] = 0;
    hm.get_section_name(buf);
    t.section = buf;
    t.pack = fmt_string("%S\\%S", hm.get_pack_folder(), hm.get_pack_name());
    t.inf = fmt_string("%s%s", hm.get_inf_folder(), hm.get_inf_name());
    t.manuf = hm.get_manufacturer();
    WStringShort version;
    hm.get_version()->to_text(version);
    t.version = u16_to_ansi(version.Get());
    t.hwid = hm.get_hwid();
    t.desc = hm.get_description();
    return t;
}

} // namespace

void matcher_print(const MatcherImp &matcher) {
    if (!(g_log.verbose & LOG_VERBOSE_MATCHER))
        return;
    const State &state = *matcher.get_state();
    const std::vector<DeviceMatch> &dms = matcher.devicematches();
    const std::vector<HwidMatch> &hms = matcher.hwidmatches();
    log_write("\n{matcher_print[devices=%d,hwids=%d]\n", int(dms.size()), int(hms.size()));
    for (const DeviceMatch &dm : dms) {
        dm.device->print(state);
        log_write("DriverInfo\n");
        if (dm.driver)
            dm.driver->print(state);
        else
            log_write("  NoDriver\n");

        std::vector<RowTexts> rows;
        std::array<int, 7> w{};
        for (uint64_t i = 0; i < dm.num_matches; i++) {
            rows.push_back(row_texts(hms[dm.start_matches + i]));
            const RowTexts &t = rows.back();
            const std::string *cols[7] = {&t.section, &t.pack, &t.inf, &t.manuf,
                                          &t.version, &t.hwid, &t.desc};
            for (int c = 0; c < 7; c++)
                w[size_t(c)] = std::max(w[size_t(c)], int(cols[c]->size()));
        }
        log_write(
            "  altsectscore | score | date | decorscore | markerscore | status | drvsection | packname | "
            "infcrc | inffile | manuf | version | HWID | drvdesc\n");
        for (uint64_t i = 0; i < dm.num_matches; i++) {
            const HwidMatch &hm = hms[dm.start_matches + i];
            const RowTexts &t = rows[size_t(i)];
            WStringShort date;
            hm.get_version()->str_date(date, true);
            log_write("  %d |", hm.altsectscore);
            log_write(" %08X |", hm.score);
            log_write(" %S |", date.Get());
            log_write(" %3d |", hm.decorscore);
            log_write(" %2d |", hm.markerscore);
            log_write(" %3X |", hm.status);
            log_write(" %-*s |", w[0], t.section.c_str());
            log_write(" %-*s |", w[1], t.pack.c_str());
            log_write(" %8X|", hm.get_inf_checkvalue());
            log_write(" %-*s |", w[2], t.inf.c_str());
            log_write(" %-*s |", w[3], t.manuf.c_str());
            log_write(" %*s |", w[4], t.version.c_str());
            log_write(" %-*s |", w[5], t.hwid.c_str());
            log_write(" %-*s", w[6], t.desc.c_str());
            log_write("\n");
        }
        log_write("\n");
    }
    log_write("}matcher_print\n\n");
}
