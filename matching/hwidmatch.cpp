#include "matching/hwidmatch.h"

#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/wstring.h"
#include "database/decoration.h"
#include "inventory/state.h"
#include "matching/matcher.h"
#include "matching/validity.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

bool DeviceMatch::is_missing(const State &state) const {
    MissingFacts f;
    if (device) {
        f.problem = device->problem;
        f.has_hardware_id = device->HardwareID != 0;
        f.first_id = device->id_at(0, state);
    }
    f.has_driver = driver != nullptr;
    if (driver)
        f.matching_id = state.text(driver->MatchingDeviceId);
    return missing_rule(f);
}

WinFacts win_facts(const State &state) {
    WinFacts w;
    state.getWinVer(&w.major, &w.minor, &w.build);
    w.is64 = state.getArchitecture() != 0;
    return w;
}

int decor_fit(int row, const State &state) {
    if (row < 0 || row >= DECORATION_ROWS)
        return 1;
    const Decoration &d = decoration_table[size_t(row)];
    return decor_fit_row(d.decorscore, d.arch, d.minbuild, d.minos, win_facts(state));
}

int calc_markerscore(const State &state, const char *inf_folder) {
    std::string folder = string_tolower_move(inf_folder ? inf_folder : "");
    // The marker names in lower case, made once: this runs for every candidate.
    static const std::array<std::string, OS_MARKER_ROWS> names = [] {
        std::array<std::string, OS_MARKER_ROWS> out;
        for (size_t i = 0; i < out.size(); i++)
            out[i] = string_tolower_move(os_marker_table[i].name);
        return out;
    }();
    MarkerMatch m;
    for (size_t i = 0; i < os_marker_table.size(); i++) {
        const OsMarker &row = os_marker_table[i];
        if (folder.find(names[i]) == std::string::npos)
            continue;
        m.any = true;
        if (row.major != 0) {
            m.major = std::max(m.major, row.major);
            m.minor = std::max(m.minor, row.minor);
            m.arch = std::max(m.arch, row.arch);
        }
    }
    return markerscore_of(m, win_facts(state));
}

namespace {

// "2:major.minor" of the State's Windows, major 11 written as 10.
std::string os_attribute_word(const State &state) {
    WinFacts w = win_facts(state);
    return fmt_string("2:%d.%d", w.major == 11 ? 10 : w.major, w.minor);
}

// The 8-bit models-section name of the candidate.
std::string section_name(const HwidMatch &hm) {
    char buf[SECTIONNAME_BUFFER];
    buf[0] = 0;
    hm.get_section_name(buf);
    return buf;
}

// The best fit to this Windows among the models sections of the candidate's manufacturer line
// (INT_MIN without sections).
int best_section_fit(const HwidMatch &hm, const State &state, CandidateMemo *memo) {
    const DescRecord &desc = hm.desc_record();
    const ManufacturerRecord &manuf = hm.manuf_record();
    if (memo) {
        auto it = memo->best_section_fit.find(&manuf);
        if (it != memo->best_section_fit.end())
            return it->second;
    }
    int best = INT_MIN;
    char buf[SECTIONNAME_BUFFER];
    for (int k = 0; k < manuf.section_count; k++) {
        buf[0] = 0;
        driverpack_sectionname(hm.driverpack, buf, k, desc.manuf_index);
        best = std::max(best, decor_fit(parse_decoration(buf), state));
    }
    if (memo)
        memo->best_section_fit.emplace(&manuf, best);
    return best;
}

// calc_markerscore of the candidate's INF folder, once per folder in a pass.
int folder_markerscore(const State &state, const char *folder, CandidateMemo *memo) {
    if (!memo)
        return calc_markerscore(state, folder);
    auto [it, fresh] = memo->markerscore.try_emplace(folder, 0);
    if (fresh)
        it->second = calc_markerscore(state, folder);
    return it->second;
}

// Some models section of the candidate's manufacturer line fits this Windows better than d.
bool better_section_exists(const HwidMatch &hm, const State &state, int d, CandidateMemo *memo) {
    return best_section_fit(hm, state, memo) > d;
}

} // namespace

bool is_signed_for_os(const HwidMatch &hm, const State &state) {
    const char *text = "";
    for (int n : {VER_CATALOGFILE_NTAMD64, VER_CATALOGFILE_NTX86, VER_CATALOGFILE_NT, VER_CATALOGFILE,
                  VER_CLASSGUID}) {
        if (n == VER_CATALOGFILE_NTAMD64 && !state.getArchitecture())
            continue;
        text = hm.get_version_pair(n);
        if (*text)
            break;
    }
    if (!*text)
        return false;
    return std::strstr(text, os_attribute_word(state).c_str()) != nullptr;
}

int get_signature_kind(const HwidMatch &hm, const State &state) {
    if (state.getArchitecture() && *hm.get_version_pair(VER_CATALOGFILE_NTAMD64))
        return VER_CATALOGFILE_NTAMD64;
    for (int n : {VER_CATALOGFILE_NTX86, VER_CATALOGFILE_NT, VER_CATALOGFILE})
        if (*hm.get_version_pair(n))
            return n;
    return 0;
}

bool notebook_fits(const HwidMatch &hm, const Matcher &matcher) {
    return notebook_rule(hm.get_inf_folder(), matcher.is_laptop(), matcher.get_marker());
}

int calc_altsectscore(const HwidMatch &hm, const State &state, int d, const Matcher &matcher,
                      CandidateMemo *memo) {
    const std::string section = section_name(hm);
    const char16_t *hwid = u"";
    if (hm.devicematch && hm.devicematch->device)
        if (const char16_t *s = state.id_text_at(hm.devicematch->device->HardwareID, 0))
            hwid = s;
    ValidityFacts f;
    f.better_section = better_section_exists(hm, state, d, memo);
    f.inf_folder = hm.get_inf_folder();
    f.inf_name = hm.get_inf_name();
    f.pack_name = hm.get_pack_name();
    f.device_hwid = hwid;
    f.section_name = section.c_str();
    f.driverver_major = hm.get_version()->ver1;
    WinFacts w = win_facts(state);
    f.win_major = w.major;
    f.win_minor = w.minor;
    f.markerscore = hm.markerscore;
    f.filtersp = (g_settings.flags & FLAG_FILTERSP) != 0;
    f.laptop = matcher.is_laptop();
    f.notebook_marker = matcher.get_marker();
    f.signed_for_os = is_signed_for_os(hm, state);
    return validity_rules(f);
}

int calc_status(const HwidMatch &hm, const State &state) {
    const DeviceMatch *dm = hm.devicematch;
    if (!dm)
        return 0;
    if (dm->is_missing(state))
        return STATUS_MISSING;
    int status;
    if (!dm->driver) {
        status = STATUS_BETTER;
    } else {
        int datecmp = cmpdate(&dm->driver->version, hm.get_version());
        bool feature_folder = str_istr(hm.get_inf_folder(), "feature_") != nullptr;
        status = status_bits(true, datecmp, hm.score, dm->driver->calc_score(state), feature_folder);
    }
    if (hm.altsectscore == 0)
        status |= STATUS_INVALID;
    return status;
}

void hwidmatch_init(HwidMatch &hm, Driverpack *drp, uint64_t hwid_index, int n, bool in_hwid,
                    const State &state, DeviceMatch *devicematch, const Matcher &matcher,
                    CandidateMemo *memo) {
    hm = HwidMatch(drp, size_t(hwid_index));
    hm.devicematch = devicematch;
    hm.identifierscore = calc_identifier_score(n, in_hwid, hm.get_hwid_pos());
    hm.decorscore = decor_fit(parse_decoration(section_name(hm).c_str()), state);
    hm.markerscore = folder_markerscore(state, hm.get_inf_folder(), memo);
    hm.altsectscore = calc_altsectscore(hm, state, hm.decorscore, matcher, memo);

    bool has_nt = str_istr(hm.get_decorated_section(), ".nt") != nullptr;
    uint64_t feature;
    if (!folder_feature(hm.get_inf_folder(), &feature))
        feature = uint64_t(hm.desc_record().feature & 0xFF);
    uint32_t base = calc_score(hm.catalog_bits(), 0, hm.identifierscore, state, has_nt);
    hm.score = score_with_feature(base, feature, win_facts(state).major);
    hm.status = calc_status(hm, state);
}

void hwidmatch_print(const HwidMatch &hm) {
    WStringShort date, version;
    hm.get_version()->str_date(date, true);
    hm.get_version()->to_text(version);
    const std::string section = section_name(hm);
    log_write("  Pack:     %S\\%S\n", hm.get_pack_folder(), hm.get_pack_name());
    log_write("  Name:     %s\n", hm.get_description());
    log_write("  Provider: %s\n", hm.get_manufacturer());
    log_write("  Date:     %S\n", date.Get());
    log_write("  Version:  %S\n", version.Get());
    log_write("  HWID:     %s\n", hm.get_hwid());
    log_write("  inf:      %s%s,%s\n", hm.get_inf_folder(), hm.get_inf_name(), section.c_str());
    log_write("  Score:    %08X\n", hm.score);
    log_write("\n");
}
