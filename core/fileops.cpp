#include "core/fileops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/format.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/drives.h"
#include "platform/fs.h"

namespace {

bool has_drive(const char16_t *path) {
    return path && path[0] && path[1] == u':';
}

// The volume test shared by canWriteFile and canWriteDirectory; who names the caller in its messages.
bool volume_writable(const char16_t *path, const char *who) {
    bool ok = true;
    bool readonly = volume_is_readonly(char(path[0]), &ok);
    if (!ok) {
        // Without a queryable volume the mapped root tells whether the path exists at all.
        char16_t root[4] = {path[0], u':', u'\\', 0};
        struct stat st;
        bool root_there = stat(native_path(root).c_str(), &st) == 0;
        unsigned code = root_there ? 21 : 3; // ERROR_NOT_READY, ERROR_PATH_NOT_FOUND
        log_error("Error: %s : GetVolumeInformation(1) failed with error %d\n", who, int(code));
        if (code == 3)
            log_error("Error: Path not found: %S\n", path);
        return true;
    }
    return !readonly;
}

} // namespace

bool volume_is_readonly(char letter, bool *ok) {
    return standin_volume_is_readonly(letter, ok);
}

bool file_exists(const char16_t *path) {
    if (!path || !*path)
        return false;
    struct stat st;
    return stat(native_path(path).c_str(), &st) == 0;
}

bool is_directory(const char16_t *path) {
    if (!path || !*path)
        return false;
    struct stat st;
    return stat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void create_directory(const char16_t *path) {
    if (path && *path)
        mkdir(native_path(path).c_str(), 0777);
}

void remove_file(const char16_t *path) {
    if (path && *path)
        unlink(native_path(path).c_str());
}

void mkdir_r(const char16_t *path) {
    if (!path || !*path)
        return;
    size_t len = str16_len(path);
    if (len == 2 && path[1] == u':')
        return;
    if (is_directory(path))
        return;
    std::u16string work(path, len);
    // Native paths from the Linux side separate with "/" as well.
    bool native = work[0] == u'/';
    size_t i = 0;
    if (len > 2 && work[0] == u'\\' && work[1] == u'\\') {
        // Network path: the server is not a folder to create.
        i = 2;
        while (i < len && work[i] != u'\\')
            i++;
    } else if (work[0] == u'\\' || native) {
        i = 1; // the root itself
    }
    auto make = [](const std::u16string &prefix) -> bool {
        if (mkdir(native_path(prefix).c_str(), 0777) == 0 || errno == EEXIST)
            return true;
        if (prefix.size() <= 2)
            return true;
        log_error("ERROR in mkdir_r(): failed _wmkdir(%S,%d). Write protected?\n", prefix.c_str(),
                  crt_errno(errno));
        return false;
    };
    for (; i < len; i++) {
        if (work[i] == u'\\' || (native && work[i] == u'/')) {
            if (!make(work.substr(0, i)))
                return;
        }
    }
    make(work);
}

bool canWriteFile(const char16_t *path, const char16_t *mode) {
    if (!path)
        return false;
    if (has_drive(path))
        return volume_writable(path, "canWriteFile");
    FILE *f = _wfopen(path, mode);
    if (!f) {
        log_error("Error: canWriteFile : _wfopen failed: %S\n", path);
        return false;
    }
    fclose(f);
    return true;
}

bool canWriteDirectory(const char16_t *path) {
    if (!path)
        return false;
    mkdir_r(path);
    if (has_drive(path))
        return volume_writable(path, "canWriteDirectory");
    // A unique probe file, as GetTempFileName makes it: "CRVN" and four hex digits.
    std::string folder = native_path(path);
    if (folder.empty())
        folder = "./";
    else if (folder.back() != '/')
        folder.push_back('/');
    unsigned seed = unsigned(getpid()) & 0xFFFF;
    for (unsigned k = 0; k < 0x10000; k++) {
        char name[16];
        fmt_snprintf(name, sizeof name, "CRVN%04X.tmp", (seed + k) & 0xFFFF);
        std::string probe = folder + name;
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}
