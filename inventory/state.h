#pragma once
// The scanned system: Windows version and facts, the present devices with their installed drivers,
// the text pool that holds their texts, and the cache of installed INF files.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/pool.h"
#include "inventory/device.h"
#include "inventory/winapi.h"

constexpr int STATE_REVISION = 828;
constexpr uint32_t SNAPSHOT_VERSION = 258;
constexpr size_t STATE_HEAD_SIZE = 2036;
constexpr uint32_t VERSIONINFO_SIZE_EX = 284;
constexpr uint32_t VERSIONINFO_SIZE_PLAIN = 276;

// The head of a State, stored byte for byte in snapshots. Text and block fields are pool offsets.
struct StateHead {
    OSVERSIONINFOEXW version_info;
    uint32_t locale;
    int32_t architecture; // 1 on a 64-bit system
    uint32_t manuf;
    uint32_t model;
    uint32_t product;
    uint32_t monitors; // block: 16-bit count, then per monitor 16-bit height and width in cm
    uint32_t battery;  // block: SYSTEM_POWER_STATUS
    uint32_t windir;   // the Windows folder followed by "\inf\"
    uint32_t temp;
    uint32_t cs_manuf;
    uint32_t cs_model;
    int32_t chassis;
    int32_t revision;
    uint8_t reserved[1024];
    uint8_t reserved1[676];
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(SYSTEM_POWER_STATUS) == 12);
static_assert(sizeof(StateHead) == STATE_HEAD_SIZE);
static_assert(offsetof(StateHead, locale) == 284);
static_assert(offsetof(StateHead, architecture) == 288);
static_assert(offsetof(StateHead, manuf) == 292);
static_assert(offsetof(StateHead, monitors) == 304);
static_assert(offsetof(StateHead, battery) == 308);
static_assert(offsetof(StateHead, windir) == 312);
static_assert(offsetof(StateHead, cs_model) == 324);
static_assert(offsetof(StateHead, chassis) == 328);
static_assert(offsetof(StateHead, revision) == 332);
static_assert(offsetof(StateHead, reserved) == 336);
static_assert(offsetof(StateHead, reserved1) == 1360);

// A monitor's image size in centimetres.
struct MonitorSize {
    int height;
    int width;
    double diagonal_in() const;
    // width / height; 0 for a height of 0.
    double ratio() const;
};

// One cached installed INF: by full path plus MatchingDeviceId, or by full path alone.
struct InfCacheEntry {
    int catalogfile = 0;
    int feature = 0;
    int position = 0;
    uint32_t cat = 0;
    int first = 0;
    int end = 0; // HwidRecords of this INF are [first, end)
};

class State : public StateHead {
public:
    State();
    State(const State &other);
    State &operator=(const State &other);
    ~State();

    // Empties both lists and the INF cache and resets the pool; the head stays.
    void clear();

    // Texts of the pool (wide, narrow) and raw access; offset 0 and offsets outside give "".
    const char16_t *text(uint32_t ofs) const;
    // Length in characters of the wide text at ofs when it ends inside the pool, else -1.
    long wide_len(uint32_t ofs) const;
    // Text n of the multi-string at ofs (texts ended by a zero character, the list by an empty
    // text); nullptr past its end or when a text does not end inside the pool.
    const char16_t *id_text_at(uint32_t ofs, int n) const;
    const char *text8(uint32_t ofs) const;
    const uint8_t *block(uint32_t ofs) const;
    uint8_t *block_w(uint32_t ofs);
    size_t pool_size() const;
    // Appends; the wide forms keep wide texts two-byte aligned.
    uint32_t add_wide(const char16_t *s);
    uint32_t add_wide(const char16_t *s, size_t len);
    uint32_t add_narrow(const char *s);
    // A multi-string: each text with its zero character, then an empty text; 0 for an empty list.
    uint32_t add_multi(const std::vector<std::u16string> &texts);
    uint32_t add_bytes(const void *data, size_t n);
    uint32_t alloc(size_t n, bool wide_aligned);
    void shrink_pool();

    void getWinVer(int *major, int *minor, int *build = nullptr) const;
    const char16_t *getManuf() const;
    const char16_t *getProduct() const;
    const char16_t *getModel() const { return text(model); }
    int getProductType() const { return version_info.wProductType; }
    int getArchitecture() const { return architecture; }
    int getLocale() const { return int(locale); }
    const char16_t *getWindir() const { return text(windir); }
    const char16_t *getTemp() const { return text(temp); }
    const char16_t *getOSName() const;
    bool isLaptop() const { return laptop != 0; }
    // The battery block, or an "unknown" status when there is none.
    SYSTEM_POWER_STATUS power_status() const;
    std::vector<MonitorSize> monitor_list() const;

    // System information (quick step, slow step, copy of another State's slow texts).
    void getsysinfo_fast();
    void getsysinfo_slow();
    void getsysinfo_slow2(const State &prev);
    void detect_laptop();

    // Applies "-v:" and "-a:" to the version and architecture of the scanned system. The first call
    // after the system facts were read keeps those as the real ones, which later calls start from.
    void apply_emulation();
    // The version record and architecture of the scanned system itself, before any emulation.
    const OSVERSIONINFOEXW &real_version() const { return real_valid ? real_version_info : version_info; }
    int real_arch() const { return real_valid ? real_architecture : architecture; }
    // Marks version_info and architecture as freshly read facts of the scanned system.
    void reset_real_system() { real_valid = false; }

    void scanDevices();
    void print() const;
    // Replaces head, lists and pool by a snapshot's; 1 on success, 0 on failure (this State unchanged).
    int load(const char16_t *filename);
    // Builds the unpacked snapshot body (head with the real version and architecture), under the
    // pool's lock.
    std::string snapshot_body() const;

    std::vector<Device> &getDevices_list() { return Devices_list; }
    const std::vector<Device> &getDevices_list() const { return Devices_list; }
    std::vector<Driver> &getDrivers_list() { return Drivers_list; }
    const std::vector<Driver> &getDrivers_list() const { return Drivers_list; }

    std::vector<Device> Devices_list;
    std::vector<Driver> Drivers_list;
    TextPool textas; // append through the add_ functions above, which keep wide texts aligned
    std::unordered_map<std::u16string, InfCacheEntry> inf_list;
    int laptop = 0;
    const char16_t *unknown_os = u"Unknown OS";
    OSVERSIONINFOEXW real_version_info;
    int32_t real_architecture = 0;
    bool real_valid = false;

private:
    void copy_from(const State &other);
    // Serialises appends to the pool by the device scan and the slow system query of one load.
    mutable std::mutex pool_mutex;
};

// Writes a snapshot of the State; 0 on success or when skipped ("-nosnapshot"), 1 on failure.
int state_save(const State &state, const char16_t *filename);
// The same with the file's bytes packed beforehand by state_pack (empty: pack now).
int state_save(const State &state, const char16_t *filename, const std::string &packed);
// The whole snapshot file of a snapshot body (State::snapshot_body); empty when packing fails. Reads
// nothing of a State, so it may run while the State is used elsewhere.
std::string state_pack(const std::string &body);

// Keys of the INF cache: the full INF path alone, and the full path with a MatchingDeviceId.
std::u16string inf_cache_key(const std::u16string &path);
std::u16string inf_cache_key(const std::u16string &path, const char16_t *id);
