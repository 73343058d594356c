#include "core/sysglue.h"

#include <cstdlib>
#include <mutex>

#include "core/log.h"
#include "platform/fs.h"

namespace {
std::mutex g_mutex;
unsigned g_drive_type = DRIVE_UNKNOWN;
std::vector<std::u16string> g_actions;

std::u16string file_name_of(const std::u16string &path) {
    size_t p = path.find_last_of(u"\\/");
    return p == std::u16string::npos ? path : path.substr(p + 1);
}
} // namespace

unsigned sys_drive_type(const std::u16string &) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_drive_type == DRIVE_UNKNOWN ? DRIVE_FIXED : g_drive_type;
}

bool sys_is_hidden(const std::u16string &path) {
    std::u16string name = file_name_of(path);
    return !name.empty() && name[0] == u'.' && name != u"." && name != u"..";
}

void sys_record_action(const std::u16string &action) {
    log_info("System action recorded: %S\n", action.c_str());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_actions.push_back(action);
}

bool sys_language_group_installed(int id) {
    return id == 1;
}

bool sys_desktop_available() {
    const char *d = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

void sys_set_drive_type(unsigned type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_drive_type = type;
}

std::vector<std::u16string> sys_recorded_actions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_actions;
}

void sys_clear_recorded_actions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_actions.clear();
}
