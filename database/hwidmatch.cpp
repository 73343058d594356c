#include "database/hwidmatch.h"

#include "core/text.h"
#include "database/decoration.h"

#include <cstring>

const char *HwidMatch::get_hwid() const {
    return driverpack->get_text(hwid_record().hwid_text);
}

int HwidMatch::get_hwid_pos() const {
    return hwid_record().hwid_pos;
}

const char *HwidMatch::get_description() const {
    return driverpack->get_text(desc_record().desc);
}

const char *HwidMatch::get_install_section() const {
    return driverpack->get_text(desc_record().install);
}

const char *HwidMatch::get_decorated_section() const {
    return driverpack->get_text(desc_record().install_picked);
}

const char *HwidMatch::get_manufacturer() const {
    return driverpack->get_text(manuf_record().manuf_name);
}

void HwidMatch::get_section_name(char *buf) const {
    const DescRecord &d = desc_record();
    driverpack_sectionname(driverpack, buf, d.decor_index, d.manuf_index);
}

bool HwidMatch::section_contains(const char *text) const {
    char buf[SECTIONNAME_BUFFER];
    get_section_name(buf);
    return str_istr(buf, text) != nullptr;
}

int HwidMatch::get_feature() const {
    // A "feature_N" folder overrides what the INF says.
    const char *folder = get_inf_folder();
    if (const char *p = str_istr(folder, "feature_")) {
        p += 8;
        int v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v < 100000000)
                v = v * 10 + (*p - '0');
            p++;
        }
        return v;
    }
    return desc_record().feature;
}

const char *HwidMatch::get_inf_folder() const {
    return driverpack->get_text(inf_record().inf_folder);
}

const char *HwidMatch::get_inf_name() const {
    return driverpack->get_text(inf_record().inf_name);
}

const char *HwidMatch::get_version_value(int n) const {
    if (n < 0 || n >= NUM_VERSIONS)
        return "";
    return driverpack->get_text(inf_record().version_value[n]);
}

const char *HwidMatch::get_version_pair(int n) const {
    if (n < 0 || n >= NUM_VERSIONS)
        return "";
    return driverpack->get_text(inf_record().version_pair[n]);
}

const Version *HwidMatch::get_version() const {
    return &inf_record().driver_version;
}

int HwidMatch::get_inf_size() const {
    return inf_record().inf_size;
}

int HwidMatch::get_inf_checkvalue() const {
    return inf_record().infcrc;
}

int HwidMatch::catalog_bits() const {
    int bits = 0;
    for (int slot = VER_CATALOGFILE; slot <= VER_CATALOGFILE_NTAMD64; slot++)
        if (*get_version_value(slot))
            bits |= 1 << slot;
    return bits;
}

const char16_t *HwidMatch::get_pack_folder() const {
    return driverpack->getPath();
}

const char16_t *HwidMatch::get_pack_name() const {
    return driverpack->getFilename();
}

void HwidMatch::format_pack_name(WString_dyn &out) const {
    if (str16_istr(get_pack_name(), u"unpacked.7z"))
        out.assign(ansi_to_u16(get_inf_folder()).c_str());
    else
        out.assign(get_pack_name());
}

bool HwidMatch::is_online_pack() const {
    return driverpack->getType() == DRIVERPACK_TYPE_ONLINE;
}

int HwidMatch::compare_pack(const HwidMatch &other) const {
    return compare_pack_texts(str16_istr(get_pack_name(), u"unpacked.7z") != nullptr, get_pack_name(),
                              get_inf_folder(), other.get_pack_name(), other.get_inf_folder());
}

int HwidMatch::compare_pack_texts(bool unpacked, const char16_t *pack, const char *folder,
                                  const char16_t *other_pack, const char *other_folder) {
    return unpacked ? std::strcmp(folder, other_folder) : str16_cmp(pack, other_pack);
}

std::string HwidMatch::get_os_marker() const {
    const char *folder = get_inf_folder();
    for (const OsMarker &m : os_marker_table) {
        std::string needle = "\\";
        needle += m.name;
        needle += '\\';
        if (const char *p = str_istr(folder, needle.c_str()))
            return std::string(p + 1, needle.size() - 2);
    }
    return {};
}
