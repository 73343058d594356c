#include "core/log.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <ctime>
#include <string>

#include "core/fileops.h"
#include "core/format.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/wstring.h"
#include "platform/env.h"
#include "platform/fs.h"

Log g_log;
uint64_t g_timers[NUM_TIMERS];

namespace {

constexpr size_t kLineBytes = 16384; // always and error lines
constexpr size_t kShortLine = 1024;  // information and debug lines, in characters

uint64_t (*g_tick_source)() = nullptr;

FILE *console() {
    return g_log.console ? g_log.console : stdout;
}

void emit(const char *line, bool to_console) {
    if (g_log.file)
        fputs(line, g_log.file);
    if (to_console) {
        FILE *c = console();
        fputs(line, c);
        fflush(c);
    }
}

struct SystemMessage {
    unsigned code;
    const char16_t *text;
};

// FormatMessageW's texts (US English) for every code the program and the stand-in system produce.
const SystemMessage system_messages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {17, u"The system cannot move the file to a different disk drive.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {24, u"The program issued a command but the command length is incorrect.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of the "
         u"file.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {1004, u"Invalid flags.\r\n"},
    {1009, u"The configuration registry database is corrupt.\r\n"},
    {1010, u"The configuration registry key is invalid.\r\n"},
    {1011, u"The configuration registry key could not be opened.\r\n"},
    {1012, u"The configuration registry key could not be read.\r\n"},
    {1013, u"The configuration registry key could not be written.\r\n"},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1058, u"The service cannot be started, either because it is disabled or because it has no enabled "
           u"devices associated with it.\r\n"},
    {1060, u"The specified service does not exist as an installed service.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1450, u"Insufficient system resources exist to complete the requested service.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1784, u"The supplied user buffer is not valid for the requested operation.\r\n"},
    {3010, u"The requested operation is successful. Changes will not be effective until the system is "
           u"rebooted.\r\n"},
    {0xE0000100, u"The style of the INF is different than what was requested.\r\n"},
    {0xE0000101, u"The required section was not found in the INF.\r\n"},
    {0xE0000102, u"The required line was not found in the INF.\r\n"},
    {0xE0000200, u"The INF or the device information set or element does not have an associated install "
                 u"class.\r\n"},
    {0xE0000201, u"The INF or the device information set or element does not match the specified install "
                 u"class.\r\n"},
    {0xE0000203, u"There is no driver selected for the device information set or element.\r\n"},
    {0xE0000204, u"The requested device registry key does not exist.\r\n"},
    {0xE0000205, u"The device instance name is invalid.\r\n"},
    {0xE0000206, u"The install class is not present or is invalid.\r\n"},
    {0xE0000209,
     u"The property passed to SetupDiGetDeviceRegistryProperty or SetupDiSetDeviceRegistryProperty "
     u"is invalid.\r\n"},
    {0xE000020A, u"The INF from which a driver list is to be built does not exist.\r\n"},
    {0xE000020B, u"The device instance does not exist in the hardware tree.\r\n"},
    {0xE0000228, u"There are no compatible drivers for this device.\r\n"},
    {0xE0000235, u"The requested operation is not supported in a 32-bit process on a 64-bit system.\r\n"},
};

struct ErrnoText {
    int native;
    int crt;
    const char16_t *text;
};

// Native errno symbols mapped to the Windows runtime's numbers and wording.
const ErrnoText errno_texts[] = {
    {EPERM, 1, u"Operation not permitted"},
    {ENOENT, 2, u"No such file or directory"},
    {ESRCH, 3, u"No such process"},
    {EINTR, 4, u"Interrupted function"},
    {EIO, 5, u"I/O error"},
    {ENXIO, 6, u"No such device or address"},
    {E2BIG, 7, u"Argument list too long"},
    {ENOEXEC, 8, u"Exec format error"},
    {EBADF, 9, u"Bad file number"},
    {ECHILD, 10, u"No spawned processes"},
    {EAGAIN, 11, u"No more processes or not enough memory or maximum nesting level reached"},
    {ENOMEM, 12, u"Not enough memory"},
    {EACCES, 13, u"Permission denied"},
    {EFAULT, 14, u"Bad address"},
    {EBUSY, 16, u"Device or resource busy"},
    {EEXIST, 17, u"File exists"},
    {EXDEV, 18, u"Cross-device link"},
    {ENODEV, 19, u"No such device"},
    {ENOTDIR, 20, u"Not a directory"},
    {EISDIR, 21, u"Is a directory"},
    {EINVAL, 22, u"Invalid argument"},
    {ENFILE, 23, u"Too many files open in system"},
    {EMFILE, 24, u"Too many open files"},
    {ENOTTY, 25, u"Inappropriate I/O control operation"},
    {EFBIG, 27, u"File too large"},
    {ENOSPC, 28, u"No space left on device"},
    {ESPIPE, 29, u"Invalid seek"},
    {EROFS, 30, u"Read-only file system"},
    {EMLINK, 31, u"Too many links"},
    {EPIPE, 32, u"Broken pipe"},
    {EDOM, 33, u"Math argument"},
    {ERANGE, 34, u"Result too large"},
    {EDEADLK, 36, u"Resource deadlock would occur"},
    {ENAMETOOLONG, 38, u"Filename too long"},
    {ENOLCK, 39, u"No locks available"},
    {ENOSYS, 40, u"Function not supported"},
    {ENOTEMPTY, 41, u"Directory not empty"},
    {EILSEQ, 42, u"Illegal byte sequence"},
};

void use_fallback_folder(char16_t *log_dir) {
    std::u16string dir = env_get_or(u"TEMP") + u"\\CRVN_logs";
    str16_copy(log_dir, 4096, dir.c_str());
}

void make_log_name(WString &name, const char16_t *log_dir) {
    name.format(u"%s\\%slog.txt", log_dir, g_log.prefix);
}

} // namespace

// ---------------------------------------------------------------- writers

void log_write(const char *fmt, ...) {
    if (!g_log.file)
        return;
    char buf[kLineBytes];
    va_list ap;
    va_start(ap, fmt);
    fmt_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    emit(buf, g_log.echo != 0);
}

void log_error(const char *fmt, ...) {
    if (!(g_log.verbose & (LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_DEBUG)))
        return;
    char buf[kLineBytes];
    va_list ap;
    va_start(ap, fmt);
    fmt_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    emit(buf, true);
}

void log_info(const char *fmt, ...) {
    if (!(g_log.verbose & (LOG_VERBOSE_LOG_CON | LOG_VERBOSE_DEBUG)))
        return;
    char buf[kShortLine + 1];
    va_list ap;
    va_start(ap, fmt);
    fmt_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    emit(buf, true);
}

void log_debug(const char *fmt, ...) {
    if (!(g_log.verbose & LOG_VERBOSE_DEBUG))
        return;
    char buf[kShortLine + 1];
    va_list ap;
    va_start(ap, fmt);
    fmt_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    emit(buf, true);
}

void log_silent(const char *, ...) {}

// ---------------------------------------------------------------- system errors

const char16_t *system_message_text(unsigned code) {
    for (const auto &m : system_messages)
        if (m.code == code)
            return m.text;
    return u"";
}

void log_system_error(unsigned code, const char *caller) {
    log_error("ERROR with %s:[%x]'%S'\n", caller ? caller : "", code, system_message_text(code));
    g_log.errors++;
}

const char16_t *errno_text_of(int err) {
    for (const auto &e : errno_texts)
        if (e.native == err)
            return e.text;
    return u"Unknown error";
}

const char16_t *errno_text() {
    return errno_text_of(errno);
}

int crt_errno(int err) {
    for (const auto &e : errno_texts)
        if (e.native == err)
            return e.crt;
    return 0;
}

// ---------------------------------------------------------------- start and stop

void log_make_prefix() {
    if (g_settings.flags & FLAG_NOSTAMP) {
        g_log.prefix[0] = 0;
        return;
    }
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    std::u16string name = computer_name();
    wfmt_snprintf(g_log.prefix, sizeof g_log.prefix / sizeof g_log.prefix[0],
                  u"%4d_%02d_%02d__%02d_%02d_%02d__%s_", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, name.c_str());
}

void log_start(char16_t *log_dir) {
    if (g_settings.flags & FLAG_NOLOGFILE)
        return;
    if (g_log.file) { // a second start (script "logging") must not leak the first file
        fclose(g_log.file);
        g_log.file = nullptr;
    }
    setlocale(LC_ALL, "");
    log_make_prefix();
    WString name;
    make_log_name(name, log_dir);
    if (!canWriteDirectory(log_dir) || !canWriteFile(name.Get(), u"wt")) {
        log_error("ERROR in log_start(): Write-protected,'%S'\n", name.Get());
        use_fallback_folder(log_dir);
        make_log_name(name, log_dir);
    }
    g_log.file = _wfopen(name.Get(), u"wt");
    if (!g_log.file) {
        log_error("ERROR in log_start(): Write-protected,'%S'\n", name.Get());
        use_fallback_folder(log_dir);
        make_log_name(name, log_dir);
        mkdir_r(log_dir);
        g_log.file = _wfopen(name.Get(), u"wb");
    }
    if (g_log.file && !(g_log.verbose & LOG_VERBOSE_BATCH))
        log_write("{start logging\n%s\n\n", "828");
}

void log_stop() {
    if (!g_log.file)
        return;
    if (!(g_log.verbose & LOG_VERBOSE_BATCH))
        log_write("}stop logging");
    fclose(g_log.file);
    g_log.file = nullptr;
}

void log_flush() {
    if (g_log.file)
        fflush(g_log.file);
}

// ---------------------------------------------------------------- timers

uint64_t tick_count() {
    if (g_tick_source)
        return g_tick_source();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void set_tick_source_for_tests(uint64_t (*source)()) {
    g_tick_source = source;
}

static bool valid_slot(int slot) {
    return slot >= 0 && slot < NUM_TIMERS;
}

void timer_start(int slot) {
    if (valid_slot(slot))
        g_timers[slot] = tick_count();
}

void timer_stop(int slot) {
    if (valid_slot(slot) && g_timers[slot])
        g_timers[slot] = tick_count() - g_timers[slot];
}

void timer_set_since(int slot, int since_slot) {
    if (valid_slot(slot) && valid_slot(since_slot) && !g_timers[slot])
        g_timers[slot] = tick_count() - g_timers[since_slot];
}

void timers_reset() {
    for (auto &t : g_timers)
        t = 0;
}

void timers_print() {
    if (!(g_log.verbose & LOG_VERBOSE_TIMES))
        return;
    auto v = [](int slot) { return int32_t(g_timers[slot]); };
    log_info("Times\n");
    log_info("  devicescan: %7ld (%d errors)\n", v(time_devicescan), g_log.errors);
    log_info("  indexes:    %7ld\n", v(time_indexes));
    log_info("  sysinfo:    %7ld\n", v(time_sysinfo));
    log_info("  matcher:    %7ld\n", v(time_matcher));
    log_info("  chkupdate:  %7ld\n", v(time_chkupdate));
    log_info("  startup:    %7ld (%ld)\n", v(time_startup),
             int32_t(g_timers[time_startup] - g_timers[time_devicescan] - g_timers[time_indexes] -
                     g_timers[time_matcher] - g_timers[time_sysinfo]));
    log_info("  indexsave:  %7ld\n", v(time_indexsave));
    log_info("  indexprint: %7ld\n", v(time_indexprint));
    log_info("  total:      %7ld\n", int32_t(tick_count() - g_timers[time_total]));
    log_info("  test:       %7ld\n", v(time_test));
}
