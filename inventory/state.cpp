/*
 * Keeps the facts about a scanned system in a flat head plus one growing byte pool, where texts
 * and blocks are referred to by 32-bit offsets and offset 0 means none. Writers reserve space
 * through alloc and hand back an offset; readers check the offset against the pool size and fall
 * back to an empty result. The pool methods take no lock themselves, so callers sharing a State
 * hold pool_mutex around them, as the device scan does. On top of this sit the emulation of
 * another Windows version and the decoding of the battery and monitor blocks.
 */
#include "inventory/state.h"

#include <cmath>
#include <cstring>

#include "core/log.h"

#include "core/settings.h"
#include "core/text.h"
#include "inventory/winver.h"

State::State() {
    // The cast limits the memset to the plain head; clearing the whole object would destroy the
    // already constructed lists and pool.
    std::memset(static_cast<StateHead *>(this), 0, sizeof(StateHead));
    std::memset(&real_version_info, 0, sizeof real_version_info);
    revision = STATE_REVISION;
}

State::State(const State &other) : StateHead(other) {
    copy_from(other);
}

State &State::operator=(const State &other) {
    if (this != &other) {
        static_cast<StateHead &>(*this) = other;
        copy_from(other);
    }
    return *this;
}

State::~State() = default;

// Copies what lies outside StateHead, for both the copy constructor and assignment; a new member
// of State has to be added here or copies lose it. Offsets stay valid because the pool is copied
// along with them. No lock is taken, so other must not change meanwhile.
void State::copy_from(const State &other) {
    Devices_list = other.Devices_list;
    Drivers_list = other.Drivers_list;
    textas = other.textas;
    inf_list = other.inf_list;
    laptop = other.laptop;
    unknown_os = other.unknown_os;
    real_version_info = other.real_version_info;
    real_architecture = other.real_architecture;
    real_valid = other.real_valid;
}

void State::clear() {
    // The mutex is not recursive: calling clear while already holding it would deadlock.
    std::lock_guard<std::mutex> lock(pool_mutex);
    Devices_list.clear();
    Drivers_list.clear();
    inf_list.clear();
    textas.reset(2);
    // Every pool offset of the head points into the reset pool: drop them with it.
    manuf = model = product = monitors = battery = windir = temp = cs_manuf = cs_model = 0;
}

// Pool access ---------------------------------------------------------------------------------------

size_t State::pool_size() const {
    return textas.size();
}

// Only the start of the block is checked, so a caller reading more than two bytes must verify the
// length itself, as power_status and monitor_list do.
const uint8_t *State::block(uint32_t ofs) const {
    static const uint8_t empty[2] = {0, 0};
    if (ofs == 0 || ofs >= textas.size())
        return empty;
    return reinterpret_cast<const uint8_t *>(textas.get(int(ofs)));
}

// Fetch the pointer again after each alloc, since the pool may move when it grows.
uint8_t *State::block_w(uint32_t ofs) {
    if (ofs >= textas.size())
        return nullptr;
    return reinterpret_cast<uint8_t *>(textas.get_mutable(int(ofs)));
}

const char16_t *State::text(uint32_t ofs) const {
    if (ofs == 0 || ofs + 2 > textas.size())
        return u"";
    return reinterpret_cast<const char16_t *>(textas.get(int(ofs)));
}

// Length in characters up to the first zero pair, or -1 if the pool ends first. For a text at
// offset 2 with its zero pair at byte 6, the result is (6 - 2) / 2 = 2.
long State::wide_len(uint32_t ofs) const {
    size_t size = textas.size();
    if (ofs == 0 || ofs >= size)
        return -1;
    const char *p = textas.data();
    for (size_t i = ofs; i + 1 < size; i += 2)
        if (p[i] == 0 && p[i + 1] == 0)
            return long((i - ofs) / 2);
    return -1;
}

// Walks a multi-string to its n-th text and returns null past the end. With "AB" and "C" at offset
// 10, n = 1 skips 2 * (2 + 1) = 6 bytes and returns the text at 16; n = 2 reaches the empty text
// at 20 and gives null.
const char16_t *State::id_text_at(uint32_t ofs, int n) const {
    if (n < 0)
        return nullptr;
    while (ofs) {
        long len = wide_len(ofs);
        if (len <= 0)
            return nullptr;
        if (n-- == 0)
            return text(ofs);
        ofs += uint32_t(2 * (len + 1));
    }
    return nullptr;
}

const char *State::text8(uint32_t ofs) const {
    if (ofs == 0 || ofs >= textas.size())
        return "";
    return textas.get(int(ofs));
}

uint32_t State::alloc(size_t n, bool wide_aligned) {
    // Wide texts start at even offsets so that they can be read in place as char16_t.
    if (wide_aligned && (textas.size() & 1))
        textas.alloc(1);
    return uint32_t(textas.alloc(n));
}

uint32_t State::add_bytes(const void *data, size_t n) {
    uint32_t ofs = alloc(n, true);
    if (n)
        std::memcpy(textas.get_mutable(int(ofs)), data, n);
    return ofs;
}

uint32_t State::add_wide(const char16_t *s, size_t len) {
    // The extra character is the terminator. It is never written here, so this relies on alloc
    // handing out zeroed bytes.
    uint32_t ofs = alloc(2 * (len + 1), true);
    if (len)
        std::memcpy(textas.get_mutable(int(ofs)), s, 2 * len);
    return ofs;
}

uint32_t State::add_wide(const char16_t *s) {
    return add_wide(s, str16_len(s));
}

uint32_t State::add_narrow(const char *s) {
    size_t len = std::strlen(s);
    uint32_t ofs = alloc(len + 1, false);
    if (len)
        std::memcpy(textas.get_mutable(int(ofs)), s, len);
    return ofs;
}

// Each text brings its own zero and add_wide supplies the one that closes the list: "A" and "BC"
// take 5 + 1 characters, 12 bytes. An empty text in the middle would end the list early for
// id_text_at.
uint32_t State::add_multi(const std::vector<std::u16string> &texts) {
    if (texts.empty())
        return 0;
    std::u16string all;
    for (const std::u16string &t : texts) {
        all += t;
        all.push_back(0);
    }
    return add_wide(all.data(), all.size());
}

void State::shrink_pool() {
    textas.shrink();
}

// Facts ---------------------------------------------------------------------------------------------

void State::getWinVer(int *major, int *minor, int *build) const {
    *major = int(version_info.dwMajorVersion);
    *minor = int(version_info.dwMinorVersion);
    if (build)
        *build = int(version_info.dwBuildNumber);
}

const char16_t *State::getManuf() const {
    const char16_t *s = text(manuf);
    if (str16_istr(s, u"Vendor") || str16_istr(s, u"Quanta"))
        return text(cs_manuf);
    return s;
}

const char16_t *State::getProduct() const {
    const char16_t *s = text(product);
    if (str16_istr(s, u"Product"))
        return text(cs_model);
    return s;
}

const char16_t *State::getOSName() const {
    // Settings from 1000 up name a row of the version table directly, bypassing the version
    // numbers. Otherwise the row is looked up by major * 10 + minor, so 6.1 becomes 61, with
    // product types 2 and 3 counted as server.
    int v = g_settings.virtual_os_version;
    if (v >= 1000)
        return winver_get_name(unknown_os, v - 1000);
    int major, minor;
    getWinVer(&major, &minor);
    int server = (getProductType() == 2 || getProductType() == 3) ? 1 : 0;
    int row = winver_find(major * 10 + minor, server);
    return winver_get_name(unknown_os, row);
}

void State::apply_emulation() {
    // The real values are saved once and restored on every later call, so changing the settings
    // repeatedly never builds on an earlier emulation. State::load calls reset_real_system first
    // so that the loaded system is captured instead.
    if (!real_valid) {
        real_version_info = version_info;
        real_architecture = architecture;
        real_valid = true;
    }
    version_info = real_version_info;
    architecture = real_architecture;

    if (g_settings.virtual_arch == 32)
        architecture = 0;
    if (g_settings.virtual_arch == 64)
        architecture = 1;

    int v = g_settings.virtual_os_version;
    if (v == 0)
        return;
    int row = v - 1000;
    // A setting outside the table yields version 0 and minor -1, which getOSName looks up as -1.
    if (row < 0 || row >= winver_count) {
        version_info.dwMajorVersion = 0;
        version_info.dwMinorVersion = uint32_t(-1);
        version_info.wProductType = 1;
        return;
    }
    // Table versions use the same coding: 61 splits into 6 and 1. From 110 on the build is set to
    // 22000 too; below that the real build number stays.
    int ver = winver_get_version(row);
    version_info.dwMajorVersion = uint32_t(ver / 10);
    version_info.dwMinorVersion = uint32_t(ver % 10);
    if (ver >= 110)
        version_info.dwBuildNumber = 22000;
    version_info.wProductType = winver_get_server(row) ? 3 : 1;
}

// INF cache keys: the first character keeps the two kinds apart, so a MatchingDeviceId that is empty
// never makes a full key equal to a path-only key.
std::u16string inf_cache_key(const std::u16string &path) {
    return u"P" + path;
}

std::u16string inf_cache_key(const std::u16string &path, const char16_t *id) {
    std::u16string key = u"F" + path;
    // A path cannot contain a zero character, so this separator keeps different path and ID pairs
    // from joining into the same key.
    key.push_back(u'\0');
    key += id;
    return key;
}

// Blocks of the head ---------------------------------------------------------------------------------

SYSTEM_POWER_STATUS State::power_status() const {
    SYSTEM_POWER_STATUS ps;
    if (battery && battery < textas.size() && textas.size() - battery >= sizeof ps) {
        std::memcpy(&ps, textas.get(int(battery)), sizeof ps);
    } else {
        // These are the values Windows itself uses for unknown, so a missing block reads like a
        // system without battery information.
        ps.ACLineStatus = 255;
        ps.BatteryFlag = 255;
        ps.BatteryLifePercent = 255;
        ps.SystemStatusFlag = 0;
        ps.BatteryLifeTime = 0xFFFFFFFFu;
        ps.BatteryFullLifeTime = 0xFFFFFFFFu;
    }
    return ps;
}

std::vector<MonitorSize> State::monitor_list() const {
    std::vector<MonitorSize> list;
    size_t size = textas.size();
    if (!monitors || monitors >= size || size - monitors < 2)
        return list;
    const char *p = textas.get(int(monitors));
    uint16_t count;
    std::memcpy(&count, p, 2);
    // The block is a 16-bit count followed by 4 bytes per monitor, so two monitors need 2 + 4 * 2
    // = 10 bytes. A count that overruns the pool gives an empty list, not a partial one.
    if (size - monitors < 2 + 4 * size_t(count))
        return list;
    for (int i = 0; i < count; i++) {
        uint16_t hw[2];
        std::memcpy(hw, p + 2 + 4 * i, 4);
        list.push_back({hw[0], hw[1]});
    }
    return list;
}

double MonitorSize::diagonal_in() const {
    // Pythagoras on centimetres, then converted to inches: 30 by 40 gives 50 / 2.54, about 19.7.
    return std::sqrt(double(height) * height + double(width) * width) / 2.54;
}

double MonitorSize::ratio() const {
    return height ? double(width) / double(height) : 0.0;
}
