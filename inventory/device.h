#pragma once
// The records of one present device and of its installed driver, kept by value in a State and written
// byte for byte into snapshot files: their layouts are a file format.
#include <cstddef>
#include <cstdint>

#include "core/version.h"
#include "inventory/winapi.h"

class State;
class Driverpack;

// Device status classes, in the order of the language keys that follow "STR_STATUS_NOTPRESENT".
enum StatusKind : int {
    STATUSKIND_NOTPRESENT = 0,
    STATUSKIND_DISABLED = 1,
    STATUSKIND_DEVPROBLEM = 2,
    STATUSKIND_DRVPROBLEM = 3,
    STATUSKIND_RUNNING = 4,
    STATUSKIND_STOPPED = 5,
};

// DN_ flags and problem numbers the status classes look at.
constexpr uint32_t DN_STARTED_BIT = 0x8;
constexpr uint32_t DN_HAS_PROBLEM_BIT = 0x400;
constexpr uint32_t DN_PRIVATE_PROBLEM_BIT = 0x8000;
constexpr uint32_t CM_PROB_DISABLED_NUM = 22;

constexpr size_t DEVICEINFODATA_STORED = 28;

struct Device {
    int32_t driver_index; // index into the State's driver list, -1 for none
    uint32_t Devicedesc;
    uint32_t HardwareID;    // multi-string
    uint32_t CompatibleIDs; // multi-string
    uint32_t Driver;        // driver key below the Class key
    uint32_t Mfg;
    uint32_t FriendlyName;
    uint32_t Capabilities; // a number
    uint32_t ConfigFlags;  // a number
    uint32_t InstanceId;
    uint32_t status;
    uint32_t problem;
    uint32_t ret; // 0 when read completely, else the error of the failing call
    uint8_t DeviceInfoData[DEVICEINFODATA_STORED];

    // A zeroed record without a driver.
    Device();
    // Reads device number index of the set; the caller keeps the record only when ret is 0.
    // enum_error, when given, gets the error of the enumeration call itself (0 when it succeeded).
    Device(HDEVINFO set, State *state, int index, uint32_t *enum_error = nullptr);

    int status_kind() const;
    // The n-th id over HardwareID and then CompatibleIDs; an empty text (never null) beyond the end.
    const char16_t *id_at(int n, const State &state) const;
    // The ClassGuid stored in DeviceInfoData.
    GUID class_guid() const;
    uint32_t dev_inst() const;
    // Class description into buf (4096 characters); true on success.
    bool class_description(char16_t *buf) const;

    void print(const State &state) const;
    void print_ids(const State &state) const;

private:
    // "  Class:        " line: the class description, else the GUID and the error.
    void print_class_text() const;
};
static_assert(sizeof(Device) == 80);
static_assert(offsetof(Device, driver_index) == 0);
static_assert(offsetof(Device, Devicedesc) == 4);
static_assert(offsetof(Device, HardwareID) == 8);
static_assert(offsetof(Device, CompatibleIDs) == 12);
static_assert(offsetof(Device, Driver) == 16);
static_assert(offsetof(Device, Mfg) == 20);
static_assert(offsetof(Device, FriendlyName) == 24);
static_assert(offsetof(Device, Capabilities) == 28);
static_assert(offsetof(Device, ConfigFlags) == 32);
static_assert(offsetof(Device, InstanceId) == 36);
static_assert(offsetof(Device, status) == 40);
static_assert(offsetof(Device, problem) == 44);
static_assert(offsetof(Device, ret) == 48);
static_assert(offsetof(Device, DeviceInfoData) == 52);

struct Driver {
    uint32_t DriverDesc;
    uint32_t ProviderName;
    uint32_t DriverDate;
    uint32_t DriverVersion;
    uint32_t MatchingDeviceId;
    uint32_t InfPath;
    uint32_t InfSection;
    uint32_t InfSectionExt;
    uint32_t cat; // narrow text: OS attribute of the installed catalogue
    Version version;
    int32_t catalogfile;
    int32_t feature;
    int32_t identifierscore;

    // A zeroed record whose version reads as unknown.
    Driver();
    // Reads the installed driver of device cur from its open driver key.
    Driver(State *state, const Device &cur, HKEY hkey, Driverpack *unpacked_drp);

    void scan_inf(State *state, Driverpack *unpacked_drp, int &k);
    static uint32_t read_catalog(State *state, const Driver &drv);

    uint32_t calc_score(const State &state) const;
    bool cat_matches_os(const State &state) const;
    void print(const State &state) const;
};
static_assert(sizeof(Driver) == 76);
static_assert(sizeof(Version) == 28);
static_assert(offsetof(Driver, InfSectionExt) == 28);
static_assert(offsetof(Driver, cat) == 32);
static_assert(offsetof(Driver, version) == 36);
static_assert(offsetof(Driver, catalogfile) == 64);
static_assert(offsetof(Driver, feature) == 68);
static_assert(offsetof(Driver, identifierscore) == 72);

// n: position of the matched id in the device's list; in_hwid: found among the hardware ids;
// k: position of the id on the INF's models line (0 = the line's hardware id).
int calc_identifier_score(int n, bool in_hwid, int k);
// Driver score, lower is better; arithmetic modulo 2^32.
uint32_t calc_score(int catalogfile, int feature, int identifierscore, const State &state, bool has_nt);

// Reads one SetupAPI registry property into field (a number for REG_DWORD, else a pool block).
void read_device_property(HDEVINFO set, SP_DEVINFO_DATA *info, State *state, uint32_t id, uint32_t *field);
// Reads a registry value of an open key into the State's pool; field gets its offset (0 when absent).
void read_reg_val(HKEY hkey, State *state, const char16_t *key, uint32_t *field);
