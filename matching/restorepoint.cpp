#include "matching/restorepoint.h"

#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/settings.h"
#include "inventory/state.h"
#include "platform/modules.h"
#include "platform/registry.h"

void (*install_sleep_for_tests)(int ms) = nullptr;

void install_sleep(int ms) {
    if (install_sleep_for_tests) {
        install_sleep_for_tests(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

const char16_t *kSystemRestoreKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
const char16_t *kFrequency = u"SystemRestorePointCreationFrequency";

LSTATUS open_key(REGSAM access, HKEY *key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemRestoreKey, 0, access | KEY_WOW64_64KEY, key);
}

// A DWORD value: ERROR_SUCCESS with the value, ERROR_FILE_NOT_FOUND when absent, else the error
// (ERROR_INVALID_DATA for a value of another type or size).
LSTATUS read_dword(HKEY key, const char16_t *name, DWORD *value) {
    DWORD type = 0, size = sizeof(DWORD);
    BYTE data[8] = {};
    LSTATUS r = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    if (r == ERROR_MORE_DATA)
        return ERROR_INVALID_DATA;
    if (r != ERROR_SUCCESS)
        return r;
    if (type != REG_DWORD || size != sizeof(DWORD))
        return ERROR_INVALID_DATA;
    *value = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    return ERROR_SUCCESS;
}

void write_frequency(const char *caller, bool remove, DWORD value) {
    HKEY key;
    LSTATUS r = open_key(KEY_WRITE, &key);
    if (r != ERROR_SUCCESS) {
        log_error("ERROR in %s(): error in RegOpenKeyEx %d\n", caller, int(r));
        return;
    }
    if (remove) {
        RegDeleteValueW(key, kFrequency);
    } else {
        BYTE data[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        RegSetValueExW(key, kFrequency, 0, REG_DWORD, data, sizeof data);
    }
    RegCloseKey(key);
}

} // namespace

bool SystemProtectionEnabled(const State &state) {
    int major = 0, minor = 0;
    state.getWinVer(&major, &minor);
    if (major <= 4)
        return false;
    HKEY key;
    LSTATUS r = open_key(KEY_READ, &key);
    if (r != ERROR_SUCCESS) {
        log_error("ERROR in SystemProtectionEnabled(): error in RegOpenKeyEx %d\n", int(r));
        return true;
    }
    bool on = true;
    if (major != 11) {
        const char16_t *name = major == 5 ? u"DisableSR" : u"RPSessionInterval";
        DWORD v = 0;
        r = read_dword(key, name, &v);
        if (r == ERROR_SUCCESS) {
            on = major == 5 ? v == 0 : v == 1;
        } else if (r == ERROR_FILE_NOT_FOUND) {
            on = false;
        } else {
            log_error("ERROR in SystemProtectionEnabled(): error in RegQueryValueEx %d\n", int(r));
        }
    }
    RegCloseKey(key);
    return on;
}

RestoreFrequency restore_frequency_read(const char *caller) {
    RestoreFrequency f;
    HKEY key;
    LSTATUS r = open_key(KEY_READ, &key);
    if (r != ERROR_SUCCESS) {
        log_error("ERROR in %s(): error in RegOpenKeyEx %d\n", caller, int(r));
        return f;
    }
    r = read_dword(key, kFrequency, &f.value);
    f.kind = r == ERROR_SUCCESS          ? RestoreFrequency::Value
             : r == ERROR_FILE_NOT_FOUND ? RestoreFrequency::Absent
                                         : RestoreFrequency::Unreadable;
    RegCloseKey(key);
    return f;
}

int GetRestorePointCreationFrequency() {
    RestoreFrequency f = restore_frequency_read("GetRestorePointCreationFrequency");
    if (f.kind == RestoreFrequency::NoKey)
        return -2;
    if (f.kind != RestoreFrequency::Value)
        return -1;
    return int(f.value);
}

void SetRestorePointCreationFrequency(int frequency) {
    if (frequency == -2)
        return;
    write_frequency("SetRestorePointCreationFrequency", frequency == -1, DWORD(frequency));
}

void restore_frequency_clear(const RestoreFrequency &saved) {
    if (saved.kind == RestoreFrequency::Value || saved.kind == RestoreFrequency::Absent)
        write_frequency("SetRestorePointCreationFrequency", false, 0);
}

void restore_frequency_restore(const RestoreFrequency &saved) {
    if (saved.kind == RestoreFrequency::Value || saved.kind == RestoreFrequency::Absent)
        write_frequency("SetRestorePointCreationFrequency", saved.kind == RestoreFrequency::Absent,
                        saved.value);
}

RestorePointCall::RestorePointCall() {
    lib_ = LoadLibraryW(u"SrClient.dll");
    if (lib_)
        fn_ = reinterpret_cast<BOOL (*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS)>(
            GetProcAddress(lib_, "SRSetRestorePointW"));
}

RestorePointCall::~RestorePointCall() {
    end();
    if (lib_)
        FreeLibrary(lib_);
}

RestorePointCall::Outcome RestorePointCall::begin(const char16_t *description) {
    if (!fn_)
        return Missing;
    RESTOREPOINTINFOW info{};
    info.dwEventType = BEGIN_SYSTEM_CHANGE;
    info.dwRestorePtType = DEVICE_DRIVER_INSTALL;
    info.llSequenceNumber = 0;
    size_t i = 0;
    for (; description && description[i] && i < MAX_DESC_W - 1; i++)
        info.szDescription[i] = description[i];
    info.szDescription[i] = 0;
    status_ = STATEMGRSTATUS{};
    if (g_settings.flags & FLAG_DISABLEINSTALL) {
        install_sleep(2000);
        return Created;
    }
    called_ = true;
    BOOL ok = fn_(&info, &status_);
    if (ok) {
        open_ = true;
        return Created;
    }
    return status_.nStatus == ERROR_SERVICE_DISABLED ? Disabled : Failed;
}

void RestorePointCall::end() {
    if (!open_ || !fn_)
        return;
    open_ = false;
    RESTOREPOINTINFOW info{};
    info.dwEventType = END_SYSTEM_CHANGE;
    info.dwRestorePtType = DEVICE_DRIVER_INSTALL;
    info.llSequenceNumber = status_.llSequenceNumber;
    STATEMGRSTATUS st{};
    fn_(&info, &st);
}

bool CreateRestorePoint(const char16_t *description) {
    RestoreFrequency saved = restore_frequency_read("GetRestorePointCreationFrequency");
    restore_frequency_clear(saved);
    RestorePointCall call;
    if (!call.available()) {
        log_error("ERROR: CreateRestorePoint : Failed to create restore point %d\n",
                  int(call.library_number()));
        restore_frequency_restore(saved);
        return false;
    }
    RestorePointCall::Outcome r = call.begin(description);
    if (call.called())
        log_debug("Restore Point: %d (%d)\n", r == RestorePointCall::Created ? 1 : 0,
                  int(call.status_code()));
    call.end();
    restore_frequency_restore(saved);
    if (r == RestorePointCall::Created)
        return true;
    if (r == RestorePointCall::Disabled) {
        log_error("ERROR: CreateRestorePoint : Failed to create restore point. Restore points disabled.\n");
    } else {
        log_error("ERROR: CreateRestorePoint : Failed to create restore point.\n");
    }
    return false;
}
