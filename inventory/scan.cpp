// The device scan: every present device of the system with its installed
// driver.
#include <mutex>
#include <string>

#include "core/log.h"
#include "database/driverpack.h"
#include "inventory/state.h"
#include "inventory/winapi.h"

void State::scanDevices() {
    log_debug("State::scanDevices\n");
    std::u16string inf_folder;
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        inf_folder = text(windir);
    }
    // The installed INF files are indexed into a pseudo-driverpack of the INF
    // folder.
    Collection collection(inf_folder.c_str(), u"", u"");
    Driverpack unpacked(u"", u"windir.7z", &collection);

    timer_start(time_devicescan);
    log_debug("State::scanDevices::SetupDiGetClassDevs\n");
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        log_system_error(GetLastError(), "SetupDiGetClassDevs()");
        timer_stop(time_devicescan);
        return;
    }

    int count = 0;
    for (int i = 0;; i++) {
        // The slow system query appends to the same pool; no append of it may
        // happen while this device's blocks are being filled in place.
        std::lock_guard<std::mutex> lock(pool_mutex);
        uint32_t enum_error = 0;
        Device cur(set, this, i, &enum_error);
        if (enum_error) {
            // A failing enumeration would fail again for every index: stop instead of
            // looping.
            if (enum_error != ERROR_NO_MORE_ITEMS)
                log_system_error(enum_error, "SetupDiEnumDeviceInfo()");
            break;
        }
        if (cur.ret)
            continue;

        if (cur.Driver) {
            count++;
            std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
            path += text(cur.Driver);
            log_debug("State::scanDevices::Driver::%S\n", path.c_str());
            HKEY key = nullptr;
            LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key);
            if (r == LSTATUS(ERROR_SUCCESS)) {
                cur.driver_index = int32_t(Drivers_list.size());
                Drivers_list.emplace_back(this, cur, key, &unpacked);
                RegCloseKey(key);
            } else if (r != LSTATUS(ERROR_FILE_NOT_FOUND)) {
                log_system_error(DWORD(r), "RegOpenKeyEx()");
            }
        }
        Devices_list.push_back(cur);
    }

    log_debug("State::scanDevices::Count::%d\n", count);
    log_debug("State::scanDevices::SetupDiDestroyDeviceInfoList\n");
    if (SetupDiDestroyDeviceInfoList(set))
        log_debug("State::scanDevices::SetupDiDestroyDeviceInfoList::Success\n");
    else
        log_debug("State::scanDevices::SetupDiDestroyDeviceInfoList::Error:%d\n", int(GetLastError()));
    timer_stop(time_devicescan);
    log_debug("State::scanDevices::Done\n");
}
