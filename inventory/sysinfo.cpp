// System information: battery, monitors, Windows version, locale, folders and
// architecture (quick step), the board facts over WMI (slow step), and the
// laptop rule.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "inventory/state.h"
#include "inventory/sysinfo.h"
#include "inventory/winapi.h"
#include "platform/env.h"

namespace {

// A registry value as text (REG_SZ); empty when it cannot be read.
std::u16string reg_text(HKEY key, const char16_t *name) {
    DWORD type = 0, size = 0;
    // This call passes no buffer and only asks for the size in bytes; a missing or empty value
    // ends here.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != LSTATUS(ERROR_SUCCESS) || size == 0)
        return u"";
    // Registry texts need not end in a zero, so the buffer has zeroed room to spare: 10 bytes give
    // 7 characters, 5 of text and 2 zeros. An odd byte count is covered too.
    std::vector<char16_t> buf(size / 2 + 2, 0);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<uint8_t *>(buf.data()), &size) !=
        LSTATUS(ERROR_SUCCESS))
        return u"";
    // Built from the pointer, the string stops at the first zero and drops the padding.
    return std::u16string(buf.data());
}

// Owns one open registry key and closes it at the end of the scope, which covers the early returns
// and continues in read_edid_size. Copying is deleted because two owners would close the same
// handle. Test it before using get().
class OpenKey {
public:
    OpenKey(HKEY parent, const std::u16string &path, REGSAM sam) {
        if (RegOpenKeyExW(parent, path.c_str(), 0, sam, &key_) != LSTATUS(ERROR_SUCCESS))
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_)
            RegCloseKey(key_);
    }
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

// Goes from the adapter to its monitor's DeviceID, from there to the registry key of the monitor's
// model, and then to the subkey whose Driver value matches, where the EDID is stored. height and
// width are written only when the result is true.
bool read_edid_size(const char16_t *adapter, int *height, int *width) {
    DISPLAY_DEVICEW mon, chosen;
    // Stays zeroed when the adapter has no monitor, so the empty DeviceID below ends the search.
    std::memset(&chosen, 0, sizeof chosen);
    for (DWORD n = 0;; n++) {
        std::memset(&mon, 0, sizeof mon);
        mon.cb = sizeof mon;
        if (!EnumDisplayDevicesW(adapter, n, &mon, 0))
            break;
        // Remembered before the flag test: if no monitor is both active and attached, the last one
        // listed is used.
        chosen = mon;
        if ((mon.StateFlags & (DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED)) ==
            (DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED))
            break;
    }
    chosen.DeviceID[127] = 0;
    std::u16string devid = chosen.DeviceID;
    if (devid.empty())
        return false;

    // "MONITOR\<model>\<driver key>"
    size_t b1 = devid.find(u'\\');
    if (b1 == std::u16string::npos)
        return false;
    size_t b2 = devid.find(u'\\', b1 + 1);
    if (b2 == std::u16string::npos)
        return false;
    std::u16string model = devid.substr(b1 + 1, b2 - b1 - 1);
    // "MONITOR\ABC1234\{guid}\0001" gives the model "ABC1234" and the driver key "{guid}\0001";
    // backslashes after the second belong to the driver key.
    std::u16string driver = devid.substr(b2 + 1);

    OpenKey display(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + model, KEY_READ);
    if (!display)
        return false;
    for (DWORD i = 0;; i++) {
        char16_t name[256];
        // Set anew on each pass because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD len = 256;
        if (RegEnumKeyExW(display.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) !=
            LSTATUS(ERROR_SUCCESS))
            break;
        OpenKey sub(display.get(), name, KEY_READ);
        // One model can have several subkeys, for instance for two equal monitors; the Driver
        // value tells which one belongs to this adapter.
        if (!sub || reg_text(sub.get(), u"Driver") != driver)
            continue;
        OpenKey params(sub.get(), u"Device Parameters", KEY_READ);
        if (!params)
            continue;
        uint8_t edid[256];
        DWORD type = 0, size = sizeof edid;
        if (RegQueryValueExW(params.get(), u"EDID", nullptr, &type, edid, &size) != LSTATUS(ERROR_SUCCESS))
            continue;
        // Bytes 8 to 22 are read below: a shorter value is not an EDID.
        if (size < 23)
            continue;
        // The id inside the EDID must agree with the model from the DeviceID before its size bytes
        // are used.
        if (edid_pnp_id(edid) == model) {
            *height = edid[22];
            *width = edid[21];
            return true;
        }
    }
    return false;
}

void State::getsysinfo_fast() {
    log_debug("State::getsysinfo_fast\n");
    // Held to the end of the function. std::mutex is not recursive, so nothing called from here,
    // apply_emulation included, may lock pool_mutex again.
    std::lock_guard<std::mutex> lock(pool_mutex);

    log_debug("State::getsysinfo_fast::GetSystemPowerStatus\n");
    SYSTEM_POWER_STATUS ps;
    std::memset(&ps, 0, sizeof ps);
    GetSystemPowerStatus(&ps);
    battery = add_bytes(&ps, sizeof ps);

    log_debug("State::getsysinfo_fast::Monitors\n");
    std::vector<uint16_t> sizes;
    DISPLAY_DEVICEW dd;
    for (DWORD n = 0;; n++) {
        std::memset(&dd, 0, sizeof dd);
        dd.cb = sizeof dd;
        if (!EnumDisplayDevicesW(nullptr, n, &dd, 0))
            break;
        dd.DeviceName[31] = 0;
        int h = 0, w = 0;
        // A monitor with either size at 0 is left out, as it has no usable diagonal or ratio.
        if (read_edid_size(dd.DeviceName, &h, &w) && h && w) {
            sizes.push_back(uint16_t(h));
            sizes.push_back(uint16_t(w));
        }
    }
    uint16_t count = uint16_t(sizes.size() / 2);
    // Two monitors of 30x53 and 27x48 store 2, 30, 53, 27, 48: a count and four sizes of two bytes
    // each, 10 bytes in all.
    monitors = alloc(2 + 2 * sizes.size(), true);
    std::memcpy(block_w(monitors), &count, 2);
    if (!sizes.empty())
        std::memcpy(block_w(monitors) + 2, sizes.data(), 2 * sizes.size());

    log_debug("State::getsysinfo_fast::Windows\n");
    OSVERSIONINFOEXW vi;
    std::memset(&vi, 0, sizeof vi);
    // The size tells GetVersionExW which record to fill. If the extended one is refused, the plain
    // size is tried; the size stays in version_info, where print() checks it.
    vi.dwOSVersionInfoSize = VERSIONINFO_SIZE_EX;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&vi))) {
        vi.dwOSVersionInfoSize = VERSIONINFO_SIZE_PLAIN;
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&vi)))
            log_system_error(GetLastError(), "GetVersionEx()");
    }
    {
        OpenKey cv(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_QUERY_VALUE);
        if (cv) {
            int build = str_to_int(reg_text(cv.get(), u"CurrentBuild").c_str());
            std::u16string type = reg_text(cv.get(), u"InstallationType");
            // The registry build replaces the reported one only from major version 10 on. Build
            // 19045 stays 10.0, while 22631 becomes 11.0, matching the 110 rows of the version
            // table.
            if (vi.dwMajorVersion > 9 && build > 14309) {
                vi.dwBuildNumber = DWORD(build);
                if (build > 21999) {
                    vi.dwMajorVersion = 11;
                    vi.dwMinorVersion = 0;
                    // Only the first six characters count, so "Server Core" is a server as well;
                    // an empty or other type gives 1.
                    vi.wProductType = type.compare(0, 6, u"Server") == 0 ? 3 : 1;
                }
            }
        }
    }
    version_info = vi;
    log_info("Windows v%d.%d.%d\n", int(vi.dwMajorVersion), int(vi.dwMinorVersion), int(vi.dwBuildNumber));

    log_debug("State::getsysinfo_fast::Environment\n");
    locale = GetUserDefaultLCID();
    windir = add_wide((env_get_or(u"windir") + u"\\inf\\").c_str());
    std::u16string tmp = env_get_or(u"TEMP");
    // Without TEMP the folder is built from the system drive, for example "C:\temp".
    if (tmp.empty())
        tmp = env_get_or(u"SystemDrive") + u"\\temp";
    temp = add_wide(tmp.c_str());

    log_debug("State::getsysinfo_fast::Architecture\n");
    // A 32-bit process on 64-bit Windows sees "x86" in the first variable, but there the second
    // one is set, so either test is enough.
    architecture = (str16_icmp(env_get_or(u"PROCESSOR_ARCHITECTURE").c_str(), u"AMD64") == 0 ||
                    !env_get_or(u"PROCESSOR_ARCHITEW6432").empty())
                       ? 1
                       : 0;

    // Must come before apply_emulation, which would otherwise start from the real facts kept at an
    // earlier reading instead of those just stored.
    reset_real_system();
    apply_emulation();
}

void State::getsysinfo_slow() {
    log_debug("State::getsysinfo_slow\n");
    timer_start(time_sysinfo);
    log_debug("State::getsysinfo_slow1::getbaseboard\n");
    BoardFacts facts;
    // Runs without the lock so that a slow query does not hold up the device scan. The result is
    // not checked: after a failure, facts that were not read are stored as empty texts and chassis
    // 0.
    getbaseboard(facts);
    {
        // The device scan appends to the same pool on another worker.
        std::lock_guard<std::mutex> lock(pool_mutex);
        manuf = add_wide(facts.manuf.c_str());
        product = add_wide(facts.product.c_str());
        model = add_wide(facts.model.c_str());
        cs_manuf = add_wide(facts.cs_manuf.c_str());
        cs_model = add_wide(facts.cs_model.c_str());
        chassis = facts.chassis;
    }
    log_debug("State::getsysinfo_slow1::getbaseboard::manuf::%S\n", facts.manuf.c_str());
    log_debug("State::getsysinfo_slow1::getbaseboard::product::%S\n", facts.product.c_str());
    log_debug("State::getsysinfo_slow1::getbaseboard::model::%S\n", facts.model.c_str());
    log_debug("State::getsysinfo_slow1::getbaseboard::cs_manuf::%S\n", facts.cs_manuf.c_str());
    log_debug("State::getsysinfo_slow1::getbaseboard::cs_model::%S\n", facts.cs_model.c_str());
    timer_stop(time_sysinfo);
    log_debug("State::getsysinfo_slow1::Done\n");
}

namespace {

// The text of a WMI property when it has one.
void take_text(const WmiObject &obj, const char16_t *name, std::u16string &out) {
    const WmiValue *v = wmi_property(obj, name);
    // A missing property or one of another kind leaves out as it was, so a value from an earlier
    // object survives.
    if (v && v->kind == WmiValue::Text)
        out = v->text;
}

bool query(const char16_t *wql, const char *cls, std::vector<WmiObject> &objects) {
    // The caller reuses one list for its three queries; clearing it keeps objects of the previous
    // class out of the next loop.
    objects.clear();
    HRESULT hr = wmi_exec_query(wql, objects);
    if (FAILED(hr)) {
        log_error("FAILED to query for %s. Error code = 0x%lX\n", cls, uint32_t(hr));
        return false;
    }
    return true;
}

} // namespace

int getbaseboard(BoardFacts &facts) {
    HRESULT hr = wmi_connect();
    if (FAILED(hr)) {
        log_error("FAILED to connect to root\\cimv2. Error code = 0x%lX\n", uint32_t(hr));
        return 0;
    }
    std::vector<WmiObject> objects;
    if (!query(u"SELECT * FROM Win32_BaseBoard", "Win32_BaseBoard", objects))
        return 0;
    // With several boards, the last one that has a given text supplies it, so the three texts may
    // come from different objects.
    for (const WmiObject &o : objects) {
        take_text(o, u"Manufacturer", facts.manuf);
        take_text(o, u"Model", facts.model);
        take_text(o, u"Product", facts.product);
    }
    if (!query(u"SELECT * FROM Win32_ComputerSystem", "Win32_ComputerSystem", objects))
        return 0;
    for (const WmiObject &o : objects) {
        take_text(o, u"Manufacturer", facts.cs_manuf);
        take_text(o, u"Model", facts.cs_model);
    }
    if (!query(u"SELECT * FROM Win32_SystemEnclosure", "Win32_SystemEnclosure", objects))
        return 0;
    for (const WmiObject &o : objects) {
        const WmiValue *v = wmi_property(o, u"ChassisTypes");
        if (!v)
            continue;
        // The last type in the array counts: {3, 10} gives 10. A value that is no array, or an
        // empty one, gives 0, and a later enclosure replaces an earlier one.
        facts.chassis = (v->kind == WmiValue::IntArray && !v->array.empty()) ? v->array.back() : 0;
    }
    return 1;
}
