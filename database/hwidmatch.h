#pragma once
// One candidate driver for one device: a HwidRecord of a driverpack, with the matcher's scores.
// The accessors read the INF facts through the driverpack's records only, so a temporary made from
// a driverpack and a record index answers them too.
#include "core/version.h"
#include "core/wstring.h"
#include "database/driverpack.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct DeviceMatch;

class HwidMatch {
public:
    HwidMatch() = default;
    HwidMatch(Driverpack *drp, size_t index) : driverpack(drp), hwid_index(index) {}

    const char *get_hwid() const;
    int get_hwid_pos() const;
    const char *get_description() const;
    const char *get_install_section() const;
    const char *get_decorated_section() const;
    const char *get_manufacturer() const;
    // Models-section name into buf (SECTIONNAME_BUFFER bytes).
    void get_section_name(char *buf) const;
    bool section_contains(const char *text) const;
    int get_feature() const;
    const char *get_inf_folder() const;
    const char *get_inf_name() const;
    const char *get_version_value(int n) const;
    const char *get_version_pair(int n) const;
    const Version *get_version() const;
    int get_inf_size() const;
    int get_inf_checkvalue() const;
    int catalog_bits() const;
    const char16_t *get_pack_folder() const;
    const char16_t *get_pack_name() const;
    // The pack file name, or the INF folder for the unpacked pseudo pack.
    void format_pack_name(WString_dyn &out) const;
    bool is_online_pack() const;
    int compare_pack(const HwidMatch &other) const;
    // compare_pack over texts already looked up; unpacked: the first pack is the loose INF files'.
    static int compare_pack_texts(bool unpacked, const char16_t *pack, const char *folder,
                                  const char16_t *other_pack, const char *other_folder);
    // The first os_marker_table row found between backslashes in the INF folder, spelled as there.
    std::string get_os_marker() const;
    bool is_valid() const { return altsectscore > 0 && decorscore > 0; }

    const HwidRecord &hwid_record() const { return driverpack->hwid_list[hwid_index]; }
    const DescRecord &desc_record() const { return driverpack->desc_list[hwid_record().desc_index]; }
    const ManufacturerRecord &manuf_record() const {
        return driverpack->manufacturer_list[desc_record().manuf_index];
    }
    const InfFileRecord &inf_record() const { return driverpack->inffile[manuf_record().inf_index]; }

    Driverpack *driverpack = nullptr;
    uint64_t hwid_index = 0;
    DeviceMatch *devicematch = nullptr;
    int identifierscore = 0;
    int decorscore = 0;
    int markerscore = 0;
    int altsectscore = 0;
    int status = 0;
    uint32_t score = 0;
};
