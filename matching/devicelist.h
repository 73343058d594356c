#pragma once
// The device list file ("-getdevicelist:"): every device with its installed driver, as plain text.
#include <string>
#include <vector>

// The registry texts of an installed driver, as the scan read them.
struct DeviceListDriver {
    const char16_t *description = u"";
    const char16_t *provider = u"";
    const char16_t *date = u"";
    const char16_t *version = u"";
    const char16_t *matching_id = u"";
    const char16_t *inf_path = u"";
    const char16_t *inf_section = u"";
};

struct DeviceListEntry {
    const char16_t *name = u"";         // FriendlyName
    const char16_t *description = u"";  // Devicedesc
    const char16_t *manufacturer = u""; // Mfg
    const char16_t *hardware_id = u"";  // first hardware id
    const char16_t *driver_key = u"";   // Driver
    bool has_driver = false;
    DeviceListDriver driver;
};

// The blocks of one device, wide, with "\n" line ends; written whole, however long the texts are.
std::u16string device_list_blocks(const DeviceListEntry &e);

// Writes the file as text (ANSI, CR LF); 0 on success, 1 on failure (logged).
int write_device_list_file(const char16_t *path, const std::vector<DeviceListEntry> &entries);
