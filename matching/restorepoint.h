#pragma once
// System Restore: whether protection is on for a State's Windows, the restore-point creation
// frequency, and restore points. The install thread and the script runner share one implementation.
#include <cstdint>

#include "platform/wintypes.h"

class State;

bool SystemProtectionEnabled(const State &state);
// The stored frequency; -1 when the value is absent or unreadable; -2 when the key does not open.
int GetRestorePointCreationFrequency();
// -2 does nothing; -1 deletes the value; any other value is written as a DWORD.
void SetRestorePointCreationFrequency(int frequency);
// Makes one restore point (begun and closed again); true when it was made.
bool CreateRestorePoint(const char16_t *description);

// The frequency as it was found, kept exactly so that it can be put back: a value is written back
// as the same DWORD, an absent one is deleted again, and one that could not be read is never touched.
struct RestoreFrequency {
    enum Kind { Value, Absent, Unreadable, NoKey } kind = NoKey;
    DWORD value = 0;
};
// Reads the frequency (logging as GetRestorePointCreationFrequency, with the caller's name).
RestoreFrequency restore_frequency_read(const char *caller);
// Sets the frequency to 0 for a restore point; nothing when it could not be read.
void restore_frequency_clear(const RestoreFrequency &saved);
// Puts the remembered frequency back; nothing when it could not be read.
void restore_frequency_restore(const RestoreFrequency &saved);

// One restore-point request through "SrClient.dll".
class RestorePointCall {
public:
    enum Outcome { Created, Disabled, Failed, Missing };

    // Loads the library and looks up "SRSetRestorePointW".
    RestorePointCall();
    ~RestorePointCall();
    RestorePointCall(const RestorePointCall &) = delete;
    RestorePointCall &operator=(const RestorePointCall &) = delete;

    bool available() const { return fn_ != nullptr; }
    // The library handle as a number, 0 when the library is missing (for the error lines).
    long library_number() const { return long(uintptr_t(lib_)); }
    // Begins a system change of type "device driver install" with the description (cut to 255
    // characters). With FLAG_DISABLEINSTALL only waits 2 seconds and counts as created.
    Outcome begin(const char16_t *description);
    // Closes a begun change; nothing when none was begun.
    void end();

    DWORD status_code() const { return status_.nStatus; }
    bool called() const { return called_; }

private:
    HMODULE lib_ = nullptr;
    BOOL (*fn_)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS) = nullptr;
    STATEMGRSTATUS status_{};
    bool called_ = false; // the system call was made (not under FLAG_DISABLEINSTALL)
    bool open_ = false;   // a change was begun and is not closed yet
};

// Waits of the install code.
void install_sleep(int ms);
// Tests only: replaces those waits (nullptr: the real sleep). The program never sets it.
extern void (*install_sleep_for_tests)(int ms);
