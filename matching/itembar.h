#pragma once
// One row of the driver list, the fixed slot rows and the row texts and box styles.
#include <cstdint>
#include <string>

class HwidMatch;
class ListTexts;
struct DeviceMatch;
class State;

enum : int {
    ROW_FIRST = 1,    // first candidate row of a device, a device without candidates, every slot row
    ROW_PACKNAME = 2, // driverpack-name line
};

enum : int {
    SLOT_VIRUS_AUTORUN = 1,
    SLOT_VIRUS_RECYCLER = 2,
    SLOT_VIRUS_HIDDEN = 3,
    SLOT_EMPTYDRP = 4,
    SLOT_UPDATES = 7,
    SLOT_NOUPDATES = 8,
    SLOT_DRPEXT = 9,
    SLOT_SNAPSHOT = 10,
    SLOT_INDEXING = 11,
    SLOT_INSTALL = 12,
    SLOT_RESTOREPOINT = 13,
    SLOT_COUNT = 14, // device rows start here
};

// Bits of itembar::shown.
enum : int {
    SHOWN_FILTER = 0x1,
    SHOWN_EXPANDED = 0x2,
    SHOWN_KEPT = 0x4,  // kept visible after a collapse because it is checked
    SHOWN_CARRIED = 9, // old list only: the row's state went to the new list
};

constexpr int ITEMBAR_TEXT = 1024;

// Vertical positions are 16.16 fixed point. They are held in 64 bits so that long lists (rows past
// 32767 pixels) and their speeds never overflow; the whole pixels are pos >> 16.
struct itembar {
    DeviceMatch *devicematch = nullptr;
    HwidMatch *hwidmatch = nullptr;
    char16_t text[ITEMBAR_TEXT] = {};
    int32_t install_status = 0; // language index, 0 = none
    int64_t done = 0, total = 0;
    int64_t permille = 0;
    int32_t shown = 0;
    int32_t checked = 0;
    int32_t kind = 0;
    uint64_t group = 0;
    int64_t device_index = 0;
    int64_t pos_start = 0, pos = 0, pos_target = 0;
    int64_t pos_speed = 0; // 16.16 units per millisecond

    // A new row: everything zero but the given fields, placed just above the top of the list.
    static itembar make(const ListTexts &texts, DeviceMatch *dm, HwidMatch *hm, uint64_t group,
                        int64_t device_index, int kind);

    int64_t top() const { return pos >> 16; }
};

// Box id of a row (index: its index in the list); the hovered row uses the id + 1.
int itembar_boxstyle(const itembar &r, size_t index);
// The status text of a device row.
std::u16string itembar_status_text(const ListTexts &texts, const itembar &r);
// The right-column line of a driver row: the status text or the install status with its number.
std::u16string itembar_install_line(const ListTexts &texts, const itembar &r);
// Formats a language text with one integer, or gives it unchanged when it does not take one.
std::u16string lang_format_int(const ListTexts &texts, int key, long long value);
