#include "core/sysglue.h"

#include <cstdlib>

#include "core/log.h"
#include "platform/actions.h"
#include "platform/drives.h"
#include "platform/sysinfo.h"

unsigned sys_drive_type(const std::u16string &root) {
    return GetDriveTypeW(root.c_str());
}

bool sys_is_hidden(const std::u16string &path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
}

void sys_record_action(const std::u16string &action, const std::u16string &detail) {
    log_info("System action recorded: %S %S\n", action.c_str(), detail.c_str());
    action_record(action, detail);
}

namespace {
struct GroupSearch {
    LGRPID id;
    bool found;
};
BOOL group_proc(LGRPID id, LPWSTR, LPWSTR, DWORD, LONG_PTR param) {
    auto *s = reinterpret_cast<GroupSearch *>(param);
    if (id != s->id)
        return TRUE;
    s->found = true;
    return FALSE; // the enumeration stops at the first hit
}
} // namespace

bool sys_language_group_installed(int id) {
    GroupSearch s{LGRPID(id), false};
    EnumSystemLanguageGroupsW(group_proc, LGRPID_INSTALLED, reinterpret_cast<LONG_PTR>(&s));
    return s.found;
}

bool sys_desktop_available() {
    const char *d = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}
