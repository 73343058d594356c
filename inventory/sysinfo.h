#pragma once
// System facts that are not part of the State's own interface: the WMI query and the EDID reader.
#include <cstdint>
#include <string>

struct MonitorSize;

// What the WMI query gives: board, computer system and enclosure chassis type (0 when unknown).
struct BoardFacts {
    std::u16string manuf;
    std::u16string model;
    std::u16string product;
    std::u16string cs_manuf;
    std::u16string cs_model;
    int chassis = 0;
};

// Queries Win32_BaseBoard, Win32_ComputerSystem and Win32_SystemEnclosure; 1 on success, 0 on failure
// (what was read before the failure is kept).
int getbaseboard(BoardFacts &facts);

// Image height and width (cm) of the monitor attached to a display adapter; true when found.
bool read_edid_size(const char16_t *adapter, int *height, int *width);
// The PnP id of an EDID (at least 23 bytes): three letters of bytes 8-9, product code of bytes 11, 10.
std::u16string edid_pnp_id(const uint8_t *edid);
// width / height above 1.35.
bool is_wide_monitor(const MonitorSize &m);
