/*
 * Builds the data a matcher run needs without real INF files or a real machine scan. PackBuilder
 * appends linked records to a driverpack: an INF index goes into manufacturer(), that result into
 * desc(), and that one into hwid(); finish() comes last, once the IDs are in. On the system side
 * init_state sets the Windows version and add_device appends devices with an optional driver.
 * Strings go into the pack's or the State's own text storage, and the records keep what the add
 * calls return. LogCapture redirects the global log for as long as it lives.
 */
#pragma once
// Small in-memory driverpacks and scanned systems for the matcher tests.
#include "core/log.h"
#include "database/driverpack.h"
#include "inventory/state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace matchtest {

// Day comes first, then month and year. Without further arguments the version is 1.0.0.0.
inline Version make_version(int d, int m, int y, int v1 = 1, int v2 = 0, int v3 = 0, int v4 = 0) {
    Version v;
    v.day = d;
    v.month = m;
    v.year = y;
    v.ver1 = v1;
    v.ver2 = v2;
    v.ver3 = v3;
    v.ver4 = v4;
    return v;
}

// Appends records to one driverpack and builds its HWID lookup.
class PackBuilder {
public:
    explicit PackBuilder(Driverpack &drp) : drp_(drp) {}

    // A catalog attribute such as 2:10.0 is stored beside a made-up catalog file name. Passing
    // null for both leaves the INF without a catalog, which the matcher tests use for unsigned
    // drivers.
    int inf(const char *folder, const char *name, const Version &ver, int crc,
            const char *cat_amd64_attr = nullptr, const char *cat_attr = nullptr) {
        // Zeroed first, because only a few of the version fields are filled below.
        InfFileRecord r{};
        r.inf_folder = drp_.text.add_text(folder);
        r.inf_name = drp_.text.add_text(name);
        if (cat_amd64_attr) {
            r.version_value[VER_CATALOGFILE_NTAMD64] = drp_.text.add_text("drv64.cat");
            r.version_pair[VER_CATALOGFILE_NTAMD64] = drp_.text.add_text(cat_amd64_attr);
        }
        if (cat_attr) {
            r.version_value[VER_CATALOGFILE] = drp_.text.add_text("drv.cat");
            r.version_pair[VER_CATALOGFILE] = drp_.text.add_text(cat_attr);
        }
        r.driver_version = ver;
        // The size is the same for each INF, so crc is the check value a test varies to tell two
        // INFs apart, or repeats to make a duplicate.
        r.inf_size = 1000;
        r.infcrc = crc;
        drp_.inffile.push_back(r);
        return int(drp_.inffile.size() - 1);
    }

    // sections: base name, then decorations (lower case, as the indexer stores them).
    int manufacturer(int inf, const char *name, const std::vector<const char *> &sections) {
        std::vector<int32_t> offs;
        for (const char *s : sections)
            offs.push_back(drp_.text.add_text(s));
        ManufacturerRecord m;
        m.inf_index = inf;
        m.manuf_name = drp_.text.add_text(name);
        // The text offsets are themselves stored as a block in the text storage, and section_names
        // refers to that block. Two sections give two 4-byte offsets and a section_count of 2.
        m.section_names = drp_.text.add_block(offs.data(), offs.size() * sizeof(int32_t));
        m.section_count = int32_t(offs.size());
        drp_.manufacturer_list.push_back(m);
        return int(drp_.manufacturer_list.size() - 1);
    }

    // decor_index counts within the sections given to manufacturer(), where 0 is the base name.
    // With intel, ntamd64.10.0 and ntamd64, index 1 means intel.ntamd64.10.0 and index 2
    // intel.ntamd64.
    int desc(int manuf, int decor_index, const char *desc, const char *install, const char *picked,
             int feature) {
        DescRecord d;
        d.manuf_index = manuf;
        d.decor_index = decor_index;
        d.desc = drp_.text.add_text(desc);
        d.install = drp_.text.add_text(install);
        d.install_picked = drp_.text.add_text(picked);
        d.feature = feature;
        drp_.desc_list.push_back(d);
        return int(drp_.desc_list.size() - 1);
    }

    // pos is the zero-based place of the ID on its models line and counts in the ranking, so it
    // should follow the order of the calls.
    int hwid(int desc, int pos, const char *id) {
        HwidRecord h;
        h.desc_index = desc;
        h.hwid_pos = pos;
        h.hwid_text = drp_.text.add_text(id);
        drp_.hwid_list.push_back(h);
        return int(drp_.hwid_list.size() - 1);
    }

    // One INF with one manufacturer line and one models line holding the given ids.
    int simple(const char *folder, const char *name, const char *section,
               const std::vector<const char *> &ids, const Version &ver = make_version(1, 1, 2020),
               int crc = 1, const char *cat64 = "2:10.0") {
        int i = inf(folder, name, ver, crc, cat64);
        int m = manufacturer(i, "Maker", {"maker", section});
        int d = desc(m, 1, "Device", "inst", "inst.NTamd64", 0xFF);
        // Stays -1 when ids is empty. Otherwise the IDs have consecutive indexes starting at the
        // returned one.
        int first = -1;
        for (size_t k = 0; k < ids.size(); k++) {
            int h = hwid(d, int(k), ids[k]);
            if (first < 0)
                first = h;
        }
        return first;
    }

    // Call it after the last hwid(), since the lookup is built from the records present at that
    // moment.
    void finish() { genhashes(&drp_); }

private:
    // Not owned: the driverpack has to outlive the builder and stay where it is.
    Driverpack &drp_;
};

// A State of 64-bit Windows 10 build 19041 (or the given version) without devices.
inline void init_state(State &s, int major = 10, int minor = 0, int build = 19041, bool is64 = true) {
    s.version_info.dwOSVersionInfoSize = 284;
    s.version_info.dwMajorVersion = uint32_t(major);
    s.version_info.dwMinorVersion = uint32_t(minor);
    s.version_info.dwBuildNumber = uint32_t(build);
    s.architecture = is64 ? 1 : 0;
}

// Describes the installed driver for add_device. The default date in 2018 is older than the 2020
// default of simple(), so candidates come out as newer unless a test changes one of them.
struct DriverSpec {
    const char16_t *matching_id = u"";
    const char16_t *inf_path = u"oem1.inf";
    const char16_t *section_ext = u".NTamd64";
    Version version = make_version(1, 1, 2018);
    int catalogfile = 0x80;
    int feature = 0xFF;
    int identifierscore = 0;
};

// Appends a device (and its driver when given); returns its index.
inline int add_device(State &s, const std::vector<std::u16string> &hwids,
                      const std::vector<std::u16string> &compat, const DriverSpec *drv = nullptr,
                      uint32_t problem = 0, const char16_t *desc = u"Device") {
    Device d;
    d.HardwareID = s.add_multi(hwids);
    d.CompatibleIDs = s.add_multi(compat);
    d.Devicedesc = s.add_wide(desc);
    d.problem = problem;
    d.status = problem ? 0x400 : 0x8;
    if (drv) {
        // Date and version texts are fixed; the version from the spec goes into r.version.
        Driver r;
        r.DriverDesc = s.add_wide(u"Installed driver");
        r.ProviderName = s.add_wide(u"Provider");
        r.DriverDate = s.add_wide(u"1-1-2018");
        r.DriverVersion = s.add_wide(u"1.0.0.0");
        r.MatchingDeviceId = s.add_wide(drv->matching_id);
        r.InfPath = s.add_wide(drv->inf_path);
        r.InfSection = s.add_wide(u"inst");
        r.InfSectionExt = s.add_wide(drv->section_ext);
        r.version = drv->version;
        r.catalogfile = drv->catalogfile;
        r.feature = drv->feature;
        r.identifierscore = drv->identifierscore;
        s.Drivers_list.push_back(r);
        // Taken after the push, so it is the index of the driver just added. A device without a
        // driver keeps the default driver_index.
        d.driver_index = int32_t(s.Drivers_list.size() - 1);
    }
    s.Devices_list.push_back(d);
    return int(s.Devices_list.size() - 1);
}

// Captures the unconditional log lines while alive.
class LogCapture {
public:
    // saved_ is declared before f_ and therefore initialised first, and the body replaces the
    // global file after both. Nested captures have to end in reverse order.
    LogCapture() : saved_(g_log.file), f_(std::tmpfile()) { g_log.file = f_; }
    ~LogCapture() {
        // The old file goes back before the temporary one is closed, so the log never refers to a
        // closed file.
        g_log.file = saved_;
        if (f_)
            std::fclose(f_);
    }
    std::string text() {
        // The log writes through the same stream, so its buffer is flushed before reading. Reading
        // up to the end leaves the position there, so later log lines are appended and another
        // call returns the whole text again.
        std::fflush(f_);
        std::rewind(f_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    FILE *saved_;
    FILE *f_;
};

} // namespace matchtest
