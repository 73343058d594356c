#pragma once
// Windows data types, structures and constants used by the program, defined here from the public
// documentation of the Windows API (numbers as Windows has them). Wide text is char16_t.
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using BOOL = int;
using BOOLEAN = uint8_t;
using WCHAR = char16_t;
using LPWSTR = char16_t *;
using LPCWSTR = const char16_t *;
using PWSTR = char16_t *;
using PCWSTR = const char16_t *;
using LPBYTE = uint8_t *;
using LPDWORD = DWORD *;
using PDWORD = DWORD *;
using PULONG = ULONG *;
using INT64 = int64_t;
using ULONGLONG = uint64_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using HRESULT = int32_t;
using LSTATUS = LONG;
using LCID = DWORD;
using LGRPID = DWORD;
using REGSAM = DWORD;
using DEVINST = DWORD;
using CONFIGRET = DWORD;
using HWND = void *;
using HDEVINFO = void *;
using HLOCAL = void *;
struct HKEY__;
using HKEY = HKEY__ *;
using PHKEY = HKEY *;
struct HINSTANCE__;
using HMODULE = HINSTANCE__ *;
// A function of unknown type: cast to the real one (void(*)() so that the cast is clean).
using FARPROC = void (*)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define INVALID_HANDLE_VALUE ((void *)(intptr_t)-1)
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
inline bool operator==(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; i++)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER *;

// ---- Error codes (winerror.h numbers) ----
enum : DWORD {
    ERROR_SUCCESS = 0,
    NO_ERROR = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_DRIVE = 15,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_BAD_LENGTH = 24,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_INVALID_FLAGS = 1004,
    ERROR_BADDB = 1009,
    ERROR_BADKEY = 1010,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_KEY_DELETED = 1018,
    ERROR_SERVICE_DISABLED = 1058,
    ERROR_INVALID_USER_BUFFER = 1784,
    ERROR_SUCCESS_REBOOT_REQUIRED = 3010,
};

// SetupAPI errors (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | n).
enum : DWORD {
    ERROR_WRONG_INF_STYLE = 0xE0000100,
    ERROR_SECTION_NOT_FOUND = 0xE0000101,
    ERROR_LINE_NOT_FOUND = 0xE0000102,
    ERROR_NO_ASSOCIATED_CLASS = 0xE0000200,
    ERROR_CLASS_MISMATCH = 0xE0000201,
    ERROR_NO_DRIVER_SELECTED = 0xE0000203,
    ERROR_KEY_DOES_NOT_EXIST = 0xE0000204,
    ERROR_INVALID_DEVINST_NAME = 0xE0000205,
    ERROR_INVALID_CLASS = 0xE0000206,
    ERROR_INVALID_REG_PROPERTY = 0xE0000209,
    ERROR_NO_INF = 0xE000020A,
    ERROR_NO_SUCH_DEVINST = 0xE000020B,
    ERROR_NO_COMPAT_DRIVERS = 0xE0000228,
    ERROR_IN_WOW64 = 0xE0000235,
};

// ---- Registry ----
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_LITTLE_ENDIAN = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

enum : DWORD {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_NOTIFY = 0x0010,
    KEY_CREATE_LINK = 0x0020,
    KEY_WOW64_64KEY = 0x0100,
    KEY_WOW64_32KEY = 0x0200,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_EXECUTE = 0x20019,
    KEY_ALL_ACCESS = 0xF003F,
};

// ---- SetupAPI ----
enum : DWORD {
    DIGCF_DEFAULT = 0x01,
    DIGCF_PRESENT = 0x02,
    DIGCF_ALLCLASSES = 0x04,
    DIGCF_PROFILE = 0x08,
    DIGCF_DEVICEINTERFACE = 0x10,
};

enum : DWORD {
    SPDRP_DEVICEDESC = 0x00,
    SPDRP_HARDWAREID = 0x01,
    SPDRP_COMPATIBLEIDS = 0x02,
    SPDRP_SERVICE = 0x04,
    SPDRP_CLASS = 0x07,
    SPDRP_CLASSGUID = 0x08,
    SPDRP_DRIVER = 0x09,
    SPDRP_CONFIGFLAGS = 0x0A,
    SPDRP_MFG = 0x0B,
    SPDRP_FRIENDLYNAME = 0x0C,
    SPDRP_LOCATION_INFORMATION = 0x0D,
    SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0E,
    SPDRP_CAPABILITIES = 0x0F,
    SPDRP_UI_NUMBER = 0x10,
    SPDRP_UPPERFILTERS = 0x11,
    SPDRP_LOWERFILTERS = 0x12,
    SPDRP_ENUMERATOR_NAME = 0x16,
    SPDRP_MAXIMUM_PROPERTY = 0x25,
};

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA *;
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "the 64-bit layout: the first 28 bytes go into snapshots");
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);

// ---- Configuration manager ----
enum : CONFIGRET {
    CR_SUCCESS = 0x00,
    CR_DEFAULT = 0x01,
    CR_OUT_OF_MEMORY = 0x02,
    CR_INVALID_POINTER = 0x03,
    CR_INVALID_FLAG = 0x04,
    CR_INVALID_DEVNODE = 0x05,
    CR_INVALID_DEVINST = 0x05,
    CR_NO_SUCH_DEVNODE = 0x0D,
    CR_NO_SUCH_DEVINST = 0x0D,
    CR_FAILURE = 0x13,
    CR_NO_SUCH_VALUE = 0x25,
};

enum : ULONG {
    DN_ROOT_ENUMERATED = 0x00000001,
    DN_DRIVER_LOADED = 0x00000002,
    DN_ENUM_LOADED = 0x00000004,
    DN_STARTED = 0x00000008,
    DN_MANUAL = 0x00000010,
    DN_NEED_TO_ENUM = 0x00000020,
    DN_DRIVER_BLOCKED = 0x00000040,
    DN_HARDWARE_ENUM = 0x00000080,
    DN_NEED_RESTART = 0x00000100,
    DN_CHILD_WITH_INVALID_ID = 0x00000200,
    DN_HAS_PROBLEM = 0x00000400,
    DN_FILTERED = 0x00000800,
    DN_LEGACY_DRIVER = 0x00001000,
    DN_DISABLEABLE = 0x00002000,
    DN_REMOVABLE = 0x00004000,
    DN_PRIVATE_PROBLEM = 0x00008000,
    DN_MF_PARENT = 0x00010000,
    DN_MF_CHILD = 0x00020000,
    DN_WILL_BE_REMOVED = 0x00040000,
    DN_NT_ENUMERATOR = 0x00800000,
    DN_NT_DRIVER = 0x01000000,
};

enum : ULONG {
    CM_PROB_NOT_CONFIGURED = 1,
    CM_PROB_FAILED_START = 10,
    CM_PROB_NEED_RESTART = 14,
    CM_PROB_DISABLED = 22,
    CM_PROB_FAILED_INSTALL = 28,
};

enum : DWORD {
    CM_DEVCAP_LOCKSUPPORTED = 0x01,
    CM_DEVCAP_EJECTSUPPORTED = 0x02,
    CM_DEVCAP_REMOVABLE = 0x04,
    CM_DEVCAP_DOCKDEVICE = 0x08,
    CM_DEVCAP_UNIQUEID = 0x10,
    CM_DEVCAP_SILENTINSTALL = 0x20,
    CM_DEVCAP_RAWDEVICEOK = 0x40,
    CM_DEVCAP_SURPRISEREMOVALOK = 0x80,
};

enum : DWORD {
    CONFIGFLAG_DISABLED = 0x01,
    CONFIGFLAG_FAILEDINSTALL = 0x40,
    CONFIGFLAG_FINISH_INSTALL = 0x400,
};

// ---- newdev ----
enum : DWORD {
    INSTALLFLAG_FORCE = 0x01,
    INSTALLFLAG_READONLY = 0x02,
    INSTALLFLAG_NONINTERACTIVE = 0x04,
};

// ---- System Restore (SrRestorePtApi: byte-packed) ----
enum : DWORD {
    BEGIN_SYSTEM_CHANGE = 100,
    END_SYSTEM_CHANGE = 101,
    APPLICATION_INSTALL = 0,
    APPLICATION_UNINSTALL = 1,
    DEVICE_DRIVER_INSTALL = 10,
    MODIFY_SETTINGS = 12,
    CANCELLED_OPERATION = 13,
};
#define MAX_DESC_W 256
#pragma pack(push, 1)
struct RESTOREPOINTINFOW {
    DWORD dwEventType;
    DWORD dwRestorePtType;
    INT64 llSequenceNumber;
    WCHAR szDescription[MAX_DESC_W];
};
struct STATEMGRSTATUS {
    DWORD nStatus;
    INT64 llSequenceNumber;
};
#pragma pack(pop)
using PRESTOREPOINTINFOW = RESTOREPOINTINFOW *;
using PSTATEMGRSTATUS = STATEMGRSTATUS *;
static_assert(sizeof(RESTOREPOINTINFOW) == 528);
static_assert(sizeof(STATEMGRSTATUS) == 12);

// ---- Drives and files ----
enum : UINT {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

enum : DWORD {
    FILE_CASE_SENSITIVE_SEARCH = 0x00000001,
    FILE_CASE_PRESERVED_NAMES = 0x00000002,
    FILE_UNICODE_ON_DISK = 0x00000004,
    FILE_PERSISTENT_ACLS = 0x00000008,
    FILE_FILE_COMPRESSION = 0x00000010,
    FILE_READ_ONLY_VOLUME = 0x00080000,
};

enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_SYSTEM = 0x04,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// SHFormatDrive
enum : DWORD {
    SHFMT_ID_DEFAULT = 0xFFFF,
    SHFMT_OPT_FULL = 0x0001,
    SHFMT_OPT_SYSONLY = 0x0002,
    SHFMT_ERROR = 0xFFFFFFFF,
    SHFMT_CANCEL = 0xFFFFFFFE,
    SHFMT_NOFORMAT = 0xFFFFFFFD,
};

// ExitWindowsEx
enum : UINT {
    EWX_LOGOFF = 0x00,
    EWX_SHUTDOWN = 0x01,
    EWX_REBOOT = 0x02,
    EWX_FORCE = 0x04,
    EWX_POWEROFF = 0x08,
};

// ---- System information ----
struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};
static_assert(sizeof(SYSTEM_POWER_STATUS) == 12);

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
enum : DWORD { VER_PLATFORM_WIN32_NT = 2 };
enum : BYTE { VER_NT_WORKSTATION = 1, VER_NT_DOMAIN_CONTROLLER = 2, VER_NT_SERVER = 3 };
enum : WORD { VER_SUITE_SINGLEUSERTS = 0x0100, VER_SUITE_TERMINAL = 0x0010 };

struct DISPLAY_DEVICEW {
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEW) == 840);
enum : DWORD {
    DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x01,
    DISPLAY_DEVICE_MULTI_DRIVER = 0x02,
    DISPLAY_DEVICE_PRIMARY_DEVICE = 0x04,
    DISPLAY_DEVICE_MIRRORING_DRIVER = 0x08,
    DISPLAY_DEVICE_VGA_COMPATIBLE = 0x10,
    // for monitors
    DISPLAY_DEVICE_ACTIVE = 0x01,
    DISPLAY_DEVICE_ATTACHED = 0x02,
};

enum : DWORD { LGRPID_INSTALLED = 1, LGRPID_SUPPORTED = 2 };
using LANGUAGEGROUP_ENUMPROCW = BOOL (*)(LGRPID, LPWSTR, LPWSTR, DWORD, LONG_PTR);

// HRESULTs
enum : uint32_t {
    S_OK_U = 0,
    E_FAIL_U = 0x80004005,
    E_INVALIDARG_U = 0x80070057,
    WBEM_E_FAILED_U = 0x80041001,
    WBEM_E_INVALID_CLASS_U = 0x80041010,
    WBEM_E_INVALID_QUERY_U = 0x80041017,
    HRESULT_SERVICE_DISABLED_U = 0x80070422,
};
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)E_FAIL_U)
#endif
#ifndef E_ABORT
#define E_ABORT ((HRESULT)0x80004004u)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

// ---- Last error, kept per thread as on Windows ----
DWORD GetLastError();
void SetLastError(DWORD code);
