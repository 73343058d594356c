#pragma once
// The process-wide log: one 8-bit text file per run, verbosity mask, system errors, the ten timers.
// Formats are 8-bit with the project formatter's conventions (%S is a wide char16_t* text).
#include <cstdint>
#include <cstdio>

enum : int {
    LOG_VERBOSE_ARGS = 0x1,       // the "Settings" block
    LOG_VERBOSE_SYSINFO = 0x2,    // system blocks of the State print
    LOG_VERBOSE_DEVICES = 0x4,    // device list of the State print
    LOG_VERBOSE_MATCHER = 0x8,
    LOG_VERBOSE_MANAGER = 0x10,
    LOG_VERBOSE_DRP = 0x20,       // the "Driverpacks" block
    LOG_VERBOSE_TIMES = 0x40,
    LOG_VERBOSE_LOG_ERR = 0x80,
    LOG_VERBOSE_LOG_CON = 0x100,
    LOG_VERBOSE_LAGCOUNTER = 0x200,
    LOG_VERBOSE_DEVSYNC = 0x400,  // carry-over report of the driver list
    LOG_VERBOSE_BATCH = 0x800,    // no start/stop lines; filter line of a driver's print
    LOG_VERBOSE_DEBUG = 0x1000,
    LOG_VERBOSE_TORRENT = 0x2000,
};

struct Log {
    char16_t prefix[4096] = {};
    FILE* file = nullptr;
    int errors = 0;
    int echo = 0;
    int verbose = 511;
    FILE* console = nullptr;  // copy target of error/info/debug lines; nullptr means stdout
};
extern Log g_log;

// Writers. The caller of log_write tests its own verbosity bit; no writer adds a line end.
void log_write(const char* fmt, ...);  // always (only while a file is open)
void log_error(const char* fmt, ...);  // 0x80 or 0x1000
void log_info(const char* fmt, ...);   // 0x100 or 0x1000, at most 1024 characters
void log_debug(const char* fmt, ...);  // 0x1000, at most 1024 characters
void log_silent(const char* fmt, ...); // discards

// Logs "ERROR with %S:[%x]'%S'\n" with the caller tag, the code and the system message; counts it.
void log_system_error(unsigned code, const char* caller);
// The system message text of a Win32 error code (usually ending with CR LF), as FormatMessageW gives it.
const char16_t* system_message_text(unsigned code);
// The wide text of the current errno, by symbol (Windows runtime wording).
const char16_t* errno_text();
const char16_t* errno_text_of(int err);
// The Windows runtime's errno number for a native errno value (0 when it has none).
int crt_errno(int err);

void log_make_prefix();
// Starts the log in the given folder buffer (4096 characters); the buffer may be replaced by the fallback.
void log_start(char16_t* log_dir);
void log_stop();
void log_flush();

// Timers: milliseconds on a monotonic clock.
enum TimerSlot : int {
    time_total = 0,
    time_startup,
    time_indexes,
    time_devicescan,
    time_chkupdate,
    time_indexsave,
    time_indexprint,
    time_sysinfo,
    time_matcher,
    time_test,
    NUM_TIMERS
};
extern uint64_t g_timers[NUM_TIMERS];
uint64_t tick_count();
// Tests only: replaces the clock (nullptr: the real one). The program never calls it.
void set_tick_source_for_tests(uint64_t (*source)());
void timer_start(int slot);
void timer_stop(int slot);
void timer_set_since(int slot, int since_slot);
void timers_print();
void timers_reset();
