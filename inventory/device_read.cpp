// Reading one device from SetupAPI and the values of a registry key into a
// State.
#include <cstring>

#include "core/log.h"
#include "inventory/device.h"
#include "inventory/state.h"
#include "inventory/winapi.h"

namespace {

// Blocks read from the system get room for two zero characters past the
// reported size, so that every text and multi-string of a State ends inside its
// pool whatever the source reported.
constexpr size_t TEXT_GUARD = 4;

} // namespace

// Reads one entry of the set in two stages with different failure signals. If enumeration fails,
// enum_error and ret both carry the error and nothing else is read, so State::scanDevices ends its
// loop. If only the later status query fails, enum_error stays 0 and ret is nonzero, so the scan
// skips this device and goes on.
Device::Device(HDEVINFO set, State *state, int index, uint32_t *enum_error) : Device() {
    if (enum_error)
        *enum_error = 0;
    SP_DEVINFO_DATA info;
    std::memset(&info, 0, sizeof info);
    // SetupAPI checks cbSize to recognise the structure version, so it must be set before the
    // call.
    info.cbSize = sizeof info;
    if (!SetupDiEnumDeviceInfo(set, DWORD(index), &info)) {
        ret = GetLastError();
        if (enum_error)
            *enum_error = ret;
        return;
    }

    DWORD need = 0;
    // The first call has no buffer and only yields the length in characters, terminator included.
    // A need of 20 gives a block of 2 * 20 + 4 = 44 bytes.
    SetupDiGetDeviceInstanceIdW(set, &info, nullptr, 0, &need);
    if (need) {
        InstanceId = state->alloc(2 * size_t(need) + TEXT_GUARD, true);
        // The pointer is taken after alloc, because growing the pool may move its storage; what
        // the Device keeps is the offset.
        SetupDiGetDeviceInstanceIdW(set, &info, reinterpret_cast<char16_t *>(state->block_w(InstanceId)),
                                    need, nullptr);
    }

    read_device_property(set, &info, state, SPDRP_DEVICEDESC, &Devicedesc);
    read_device_property(set, &info, state, SPDRP_HARDWAREID, &HardwareID);
    read_device_property(set, &info, state, SPDRP_COMPATIBLEIDS, &CompatibleIDs);
    read_device_property(set, &info, state, SPDRP_DRIVER, &Driver);
    read_device_property(set, &info, state, SPDRP_MFG, &Mfg);
    read_device_property(set, &info, state, SPDRP_FRIENDLYNAME, &FriendlyName);
    read_device_property(set, &info, state, SPDRP_CAPABILITIES, &Capabilities);
    read_device_property(set, &info, state, SPDRP_CONFIGFLAGS, &ConfigFlags);

    ULONG st = 0, pr = 0;
    // This overwrites ret with the configuration manager's result, the value that decides whether
    // the scan keeps the device.
    ret = CM_Get_DevNode_Status(&st, &pr, info.DevInst, 0);
    status = st;
    problem = pr;
    if (ret)
        log_error("ERROR %d with CM_Get_DevNode_Status()\n", int(ret));

    // Device records go into snapshots as raw bytes, so the stored size is a constant of its own
    // and not sizeof info.
    std::memcpy(DeviceInfoData, &info, DEVICEINFODATA_STORED);
}

// Fills field in one of two ways, depending on the registry type: a REG_DWORD is stored as the
// number itself, anything else as the offset of a pool block. Capabilities and ConfigFlags are
// therefore printed directly, while Devicedesc goes through State::text. A property that is absent
// leaves 0.
void read_device_property(HDEVINFO set, SP_DEVINFO_DATA *info, State *state, uint32_t id, uint32_t *field) {
    *field = 0;
    DWORD type = 0, size = 0;
    // Asking with no buffer normally fails with ERROR_INSUFFICIENT_BUFFER while still delivering
    // type and size, so that error means carry on.
    if (!SetupDiGetDeviceRegistryPropertyW(set, info, id, &type, nullptr, 0, &size)) {
        DWORD err = GetLastError();
        // Windows reports a property the device does not have this way, which is ordinary and not
        // logged.
        if (err == ERROR_INVALID_DATA)
            return;
        if (err != ERROR_INSUFFICIENT_BUFFER) {
            log_error("Property %d\n", int(id));
            log_system_error(err, "read_device_property()");
            return;
        }
    }
    BOOL ok;
    if (type == REG_DWORD) {
        DWORD value = 0;
        ok = SetupDiGetDeviceRegistryPropertyW(set, info, id, &type, reinterpret_cast<uint8_t *>(&value),
                                               sizeof value, nullptr);
        if (ok)
            *field = value;
    } else {
        uint32_t ofs = state->alloc(size_t(size) + TEXT_GUARD, true);
        *field = ofs;
        ok = SetupDiGetDeviceRegistryPropertyW(set, info, id, &type, state->block_w(ofs), size, nullptr);
    }
    if (!ok) {
        log_error("Property %d\n", int(id));
        log_system_error(GetLastError(), "read_device_property()");
    }
}

// Same two-step read for a registry value, except that the result is a pool offset whatever the
// type. A missing value leaves 0 silently; other errors of the size query are logged and leave 0
// too.
void read_reg_val(HKEY hkey, State *state, const char16_t *key, uint32_t *field) {
    *field = 0;
    DWORD type = 0, size = 0;
    LSTATUS r = RegQueryValueExW(hkey, key, nullptr, &type, nullptr, &size);
    if (r == LSTATUS(ERROR_FILE_NOT_FOUND))
        return;
    if (r != LSTATUS(ERROR_SUCCESS)) {
        log_error("Key %S\n", key);
        log_system_error(DWORD(r), "RegQueryValueEx()");
        return;
    }
    uint32_t ofs = state->alloc(size_t(size) + TEXT_GUARD, true);
    *field = ofs;
    r = RegQueryValueExW(hkey, key, nullptr, &type, state->block_w(ofs), &size);
    if (r != LSTATUS(ERROR_SUCCESS)) {
        log_error("Key %S\n", key);
        log_system_error(DWORD(r), "read_reg_val()");
    }
}

// The API counts its buffer in characters, so buf must hold at least 4096 char16_t.
bool Device::class_description(char16_t *buf) const {
    GUID guid = class_guid();
    return SetupDiGetClassDescriptionW(&guid, buf, 4096, nullptr) != 0;
}

void Device::print_class_text() const {
    char16_t buf[4096];
    if (!class_description(buf)) {
        buf[0] = 0;
        // Picked up before any logging, since later calls may replace the thread's last error.
        DWORD err = GetLastError();
        GUID g = class_guid();
        log_write("%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3, g.Data4[0],
                  g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
        // An unknown class is an expected outcome for which the printed GUID is enough; other
        // errors are logged as well.
        if (err != ERROR_INVALID_CLASS)
            log_system_error(err, "print_guid()");
    }
    log_write("%S\n", buf);
}

// The text fields are offsets, so state must be the one whose pool this device was read into.
void Device::print(const State &state) const {
    log_write("DeviceInfo\n");
    log_write("  Name:         %S\n", state.text(Devicedesc));
    log_write("  Status:       ");
    switch (status_kind()) {
    case STATUSKIND_NOTPRESENT:
        log_write("Device is not present");
        break;
    case STATUSKIND_DISABLED:
        log_write("Device is disabled");
        break;
    case STATUSKIND_DEVPROBLEM:
        log_write("The device has the following problem: %d", int(problem));
        break;
    case STATUSKIND_DRVPROBLEM:
        log_write("The driver reported a problem with the device");
        break;
    case STATUSKIND_RUNNING:
        log_write("Driver is running");
        break;
    default:
        log_write("Device is currently stopped");
        break;
    }
    log_write("\n  Manufacturer: %S\n", state.text(Mfg));
    log_write("  HWID_reg      %S\n", state.text(Driver));
    log_write("  Class:        ");
    print_class_text();
    log_write("  Location:     \n");
    log_write("  ConfigFlags:  %d\n", int(ConfigFlags));
    log_write("  Capabilities: %d\n", int(Capabilities));
}
