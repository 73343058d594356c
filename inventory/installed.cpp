// The installed driver of a device: its driver key, and its INF and catalogue
// read as a driverpack would be, so that it is scored by the same rules as
// every candidate.
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"
#include "database/indexer.h"
#include "database/parser.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "platform/fs.h"

namespace {

// Position of id in the multi-string at ofs (case-insensitive), -1 when absent.
int find_in_list(const State &state, uint32_t ofs, const std::u16string &id) {
    if (!ofs || id.empty())
        return -1;
    for (int n = 0;; n++) {
        const char16_t *s = state.id_text_at(ofs, n);
        if (!s)
            return -1;
        if (!str16_icmp(s, id.c_str()))
            return n;
    }
}

// The installed entry among the HwidRecords [first, end) of one indexed INF:
// the record with the ID whose install section fits and whose position on its
// line is lowest (the first on ties). Returns false, with position 0 and
// feature 0xFF, when there is none.
bool find_installed(Driverpack *drp, const char *section, const char *hwid, int first, int end, int *pos,
                    int *catalogbits, int *feature) {
    int32_t cat = 0;
    return driverpack_findinstalled(drp, section, hwid, first, pos, &cat, catalogbits, feature,
                                    end < 0 ? 0 : end);
}

std::string to_ansi(const char16_t *s) {
    return u16_to_ansi(std::u16string_view(s, str16_len(s)));
}

} // namespace

Driver::Driver(State *state, const Device &cur, HKEY hkey, Driverpack *unpacked_drp) : Driver() {
    int k = -1;
    read_reg_val(hkey, state, u"DriverDesc", &DriverDesc);
    read_reg_val(hkey, state, u"ProviderName", &ProviderName);
    read_reg_val(hkey, state, u"DriverDate", &DriverDate);
    read_reg_val(hkey, state, u"DriverVersion", &DriverVersion);
    read_reg_val(hkey, state, u"MatchingDeviceId", &MatchingDeviceId);
    read_reg_val(hkey, state, u"InfPath", &InfPath);
    read_reg_val(hkey, state, u"InfSection", &InfSection);
    read_reg_val(hkey, state, u"InfSectionExt", &InfSectionExt);

    std::u16string id = state->text(MatchingDeviceId);
    int n = find_in_list(*state, cur.HardwareID, id);
    if (n >= 0 || !cur.CompatibleIDs) {
        if (InfPath)
            scan_inf(state, unpacked_drp, k);
        identifierscore = calc_identifier_score(n, true, k);
    } else {
        n = find_in_list(*state, cur.CompatibleIDs, id);
        if (InfPath)
            scan_inf(state, unpacked_drp, k);
        identifierscore = calc_identifier_score(n, false, k);
    }

    if (DriverDate) {
        std::string date = to_ansi(state->text(DriverDate));
        Parser parser(date.data(), date.data() + date.size());
        parser.read_date(&version);
    }
    if (DriverVersion) {
        std::string ver = to_ansi(state->text(DriverVersion));
        Parser parser(ver.data(), ver.data() + ver.size());
        parser.read_version(&version);
    }
}

void Driver::scan_inf(State *state, Driverpack *unpacked_drp, int &k) {
    if (g_settings.flags & FLAG_FAILSAFE) {
        k = 0;
        return;
    }
    std::u16string inf_folder = state->text(state->windir);
    std::u16string inf_name = state->text(InfPath);
    std::u16string inf_path = inf_folder + inf_name;
    std::u16string full_key = inf_cache_key(inf_path, state->text(MatchingDeviceId));
    std::u16string path_key = inf_cache_key(inf_path);

    auto hit = state->inf_list.find(full_key);
    if (hit != state->inf_list.end()) {
        catalogfile = hit->second.catalogfile;
        feature = hit->second.feature;
        k = hit->second.position;
        cat = hit->second.cat;
        return;
    }

    InfCacheEntry inf;
    auto path_hit = state->inf_list.find(path_key);
    if (path_hit != state->inf_list.end()) {
        inf = path_hit->second;
    } else {
        std::string bytes;
        if (!read_file(inf_path, bytes)) {
            log_error("ERROR: file not found '%S'\n", inf_path.c_str());
            return;
        }
        inf.first = inf.end = int(unpacked_drp->hwid_list.size());
        if (!bytes.empty()) {
            driverpack_indexinf_any(unpacked_drp, inf_folder.c_str(), inf_name.c_str(), bytes.data(),
                                    bytes.size());
            inf.end = int(unpacked_drp->hwid_list.size());
        }
        // The INF's own facts, shared by every device it serves whatever their
        // lookups give.
        if (inf.end > inf.first)
            inf.catalogfile = HwidMatch(unpacked_drp, size_t(inf.first)).catalog_bits();
        inf.cat = read_catalog(state, *this);
        state->inf_list.emplace(path_key, inf);
    }
    cat = inf.cat;
    catalogfile = inf.catalogfile;

    std::string section = to_ansi(state->text(InfSection)) + to_ansi(state->text(InfSectionExt));
    std::string hwid = to_ansi(state->text(MatchingDeviceId));
    k = -1;
    if (!find_installed(unpacked_drp, section.c_str(), hwid.c_str(), inf.first, inf.end, &k, &catalogfile,
                        &feature))
        cat = 0;

    InfCacheEntry entry = inf;
    entry.catalogfile = catalogfile;
    entry.feature = feature;
    entry.position = k;
    entry.cat = cat;
    state->inf_list.emplace(full_key, entry);
}

uint32_t Driver::read_catalog(State *state, const Driver &drv) {
    std::u16string inf_folder = state->text(state->windir);
    std::u16string name = state->text(drv.InfPath);
    if (name.size() < 3)
        return 0;
    // The Windows folder is the INF folder without its trailing "inf\".
    std::u16string windows = inf_folder.size() >= 4 ? inf_folder.substr(0, inf_folder.size() - 4) : u"";
    name.replace(name.size() - 3, 3, u"cat");
    std::u16string path = windows + u"system32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\" + name;
    std::string bytes;
    if (!read_file(path, bytes))
        return 0;
    char osattr[CAT_OSATTR_BUFFER];
    cat_find_osattr(osattr, bytes.data(), bytes.size());
    if (!osattr[0])
        return 0;
    return state->add_narrow(osattr);
}
