#include "matching/devicelist.h"

#include "core/fileops.h"
#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/fs.h"

#include <cstdio>

namespace {
const char16_t *nz(const char16_t *s) {
    return s ? s : u"";
}
} // namespace

std::u16string device_list_blocks(const DeviceListEntry &e) {
    std::u16string out =
        wfmt_string(u"[Device]\nName: %s\nDescription: %s\nManufacturer: %s\nHardware ID: %s\n"
                    u"Driver: %s\n\n",
                    nz(e.name), nz(e.description), nz(e.manufacturer), nz(e.hardware_id), nz(e.driver_key));
    if (e.has_driver) {
        const DeviceListDriver &d = e.driver;
        out += wfmt_string(u"[Driver]\nDescription: %s\nProvider: %s\nDate: %s\nVersion: %s\n"
                           u"Matching Device ID: %s\nInf Path: %s\nInf Section: %s\n\n",
                           nz(d.description), nz(d.provider), nz(d.date), nz(d.version), nz(d.matching_id),
                           nz(d.inf_path), nz(d.inf_section));
    }
    return out;
}

int write_device_list_file(const char16_t *path, const std::vector<DeviceListEntry> &entries) {
    if (!canWriteFile(path, u"wt")) {
        log_error("ERROR in write_device_list(): Unwriteable,'%S'\n", path);
        return 1;
    }
    FILE *f = _wfopen(path, u"wt");
    if (!f) {
        log_error("ERROR in write_device_list(): Failed to open file,'%S'\n", path);
        return 1;
    }
    bool ok = true;
    for (const DeviceListEntry &e : entries) {
        std::string text = u16_to_ansi(device_list_blocks(e));
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
            ok = false;
    }
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        log_error("ERROR in write_device_list(): Failed to write file,'%S'\n", path);
        return 1;
    }
    return 0;
}
