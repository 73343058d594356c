/*
 * Tests the log writers by what reaches their two targets, the log file and a console that the
 * fixture replaces with a temporary file. Settings, error count, timers, tick source and
 * environment overrides are process-wide, so the fixture sets or clears them around a test. Tests
 * of single lines open a plain file themselves; the later ones go through log_start and log_stop,
 * which choose the folder, name and frame lines. The errno texts, system error texts and timer
 * block are checked here too.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace fs = std::filesystem;

namespace {

std::string read_stream(FILE *f) {
    fflush(f);
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    // The loop reads up to the end of the file, and only there does C allow writing after reading
    // without a seek. The next log line therefore lands after the text just read.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

std::string read_whole(const fs::path &p) {
    std::string out;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/crvn_log_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        console_ = tmpfile();
        ASSERT_NE(console_, nullptr);
        g_log.console = console_;
        // 511 is 0x1FF: it includes 0x80 for errors and 0x100 for info, but not 0x1000 for debug.
        g_log.verbose = 511;
        g_log.errors = 0;
        g_log.echo = 0;
        g_settings.reset_defaults();
        timers_reset();
    }
    // Runs after a failed test as well, so it closes a log file left open and gives the folder its
    // rights back before removing it. The error_code overloads report a failed cleanup without
    // throwing.
    void TearDown() override {
        if (g_log.file)
            fclose(g_log.file);
        g_log.file = nullptr;
        g_log.console = nullptr;
        g_log.verbose = 511;
        g_log.errors = 0;
        fclose(console_);
        g_settings.reset_defaults();
        set_tick_source_for_tests(nullptr);
        timers_reset();
        env_clear_overrides();
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // Opens a plain log file in the temporary folder.
    void open_file() {
        g_log.file = fopen((dir_ / "plain.txt").c_str(), "w+b");
        ASSERT_NE(g_log.file, nullptr);
    }
    std::string file_text() {
        // The flush comes first because the text is read through a second handle on the same file,
        // which leaves the writer's position alone.
        fflush(g_log.file);
        return read_whole(dir_ / "plain.txt");
    }
    std::string console_text() { return read_stream(console_); }

    fs::path dir_;
    FILE *console_ = nullptr;
};

TEST_F(LogTest, MaskDecidesWhichWritersReachFileAndConsole) {
    struct Case {
        int verbose;
        bool error, info, debug;
    };
    const Case cases[] = {
        {0, false, false, false},          {511, true, true, false},   {0x80, true, false, false},
        {0x100, false, true, false},       {0x1000, true, true, true}, {0x7F, false, false, false},
        {0x1000 | 0x80, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verbose);
        open_file();
        // Cuts off the previous round's text. Without the rewind the next line would be written at
        // the old offset, with zero bytes before it.
        ftruncate(fileno(console_), 0);
        rewind(console_);
        g_log.verbose = c.verbose;
        // log_write reaches the file under every mask in the table but not the console, and
        // log_silent reaches neither.
        log_write("W%d\n", 1);
        log_error("E%d\n", 2);
        log_info("I%d\n", 3);
        log_debug("D%d\n", 4);
        log_silent("S%d\n", 5);
        std::string want_file = "W1\n";
        std::string want_console;
        if (c.error)
            want_file += "E2\n", want_console += "E2\n";
        if (c.info)
            want_file += "I3\n", want_console += "I3\n";
        if (c.debug)
            want_file += "D4\n", want_console += "D4\n";
        EXPECT_EQ(file_text(), want_file);
        EXPECT_EQ(console_text(), want_console);
        // Set to null after closing, or TearDown would close it a second time.
        fclose(g_log.file);
        g_log.file = nullptr;
    }
}

TEST_F(LogTest, AlwaysWriterNeedsAFileAndEchoesOnlyWhenAsked) {
    log_write("lost\n");
    EXPECT_EQ(console_text(), "");
    log_error("shown %s\n", "anyway"); // no file: still on the console
    EXPECT_EQ(console_text(), "shown anyway\n");
    open_file();
    g_log.echo = 1;
    log_write("echoed\n");
    EXPECT_EQ(file_text(), "echoed\n");
    EXPECT_EQ(console_text(), "shown anyway\necho"
                              "ed\n");
}

TEST_F(LogTest, LineLimitsOfTheWriters) {
    open_file();
    std::string big(20000, 'x');
    // 20000 characters exceed both limits. An info line stops at 1024 and an error line at 16383;
    // the second size is the sum because both lines go to one file.
    log_info("%s", big.c_str());
    EXPECT_EQ(file_text().size(), 1024u);
    log_error("%s", big.c_str());
    EXPECT_EQ(file_text().size(), 1024u + 16383u);
}

TEST_F(LogTest, SystemErrorLineAndCount) {
    log_system_error(5, "MoveFileEx()");
    EXPECT_EQ(console_text(), "ERROR with MoveFileEx():[5]'Access is denied.\r\n'\n");
    EXPECT_EQ(g_log.errors, 1);
    log_system_error(0xE000020B, "SetupDiOpenDeviceInfo()");
    EXPECT_NE(console_text().find("[e000020b]'The device instance"), std::string::npos);
    // Codes are shown in hex: 123456 is 1e240. A code without a text gives empty quotes and still
    // counts as an error.
    log_system_error(123456, "X()");
    EXPECT_NE(console_text().find("ERROR with X():[1e240]''\n"), std::string::npos);
    EXPECT_EQ(g_log.errors, 3);
}

// Every error code the stand-in system declares, and the ones the program maps file errors to, has
// its system text.
TEST_F(LogTest, EveryCodeOfTheStandinHasItsText) {
    std::ifstream in(std::string(CRVN_SOURCE_DIR) + "/platform/wintypes.h");
    ASSERT_TRUE(in);
    std::vector<unsigned> codes = {17, 112, 145}; // ERROR_NOT_SAME_DEVICE, _DISK_FULL, _DIR_NOT_EMPTY
    const std::regex entry(R"(^\s*ERROR_[A-Z0-9_]+ = (0x[0-9A-Fa-f]+|[0-9]+),)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, entry))
            codes.push_back(unsigned(std::stoul(m[1].str(), nullptr, 0)));
    // Guards the pattern: if it stopped matching the header, only the three codes above would be
    // tested and the loop could still pass.
    ASSERT_GT(codes.size(), 40u);
    for (unsigned code : codes)
        EXPECT_NE(std::u16string(system_message_text(code)), u"") << std::hex << code;
}

TEST_F(LogTest, SystemErrorCountedWhileMaskedShowsInTimes) {
    g_log.verbose = 0;
    // The mask hides the line, but the count goes up all the same and appears later in the
    // devicescan row.
    log_system_error(2, "CreateFile()");
    EXPECT_EQ(g_log.errors, 1);
    EXPECT_EQ(console_text(), "");
    g_log.verbose = LOG_VERBOSE_TIMES | LOG_VERBOSE_LOG_CON;
    timers_print();
    EXPECT_NE(console_text().find("  devicescan:       0 (1 errors)\n"), std::string::npos);
}

// The tick source is a plain function that can't carry state, so the test moves time forward
// through this global.
uint64_t g_fake_now = 0;
uint64_t fake_clock() {
    return g_fake_now;
}

TEST_F(LogTest, TimesBlock) {
    set_tick_source_for_tests(fake_clock);
    g_fake_now = 1000;
    timer_start(time_total);
    g_fake_now = 1100;
    timer_start(time_devicescan);
    timer_start(time_indexes);
    g_fake_now = 1400;
    timer_stop(time_devicescan); // 300
    g_fake_now = 1600;
    timer_stop(time_indexes); // 500
    timer_stop(time_matcher); // never started: stays 0
    g_timers[time_sysinfo] = 50;
    g_fake_now = 3000;
    timer_set_since(time_startup, time_total); // 2000
    timer_set_since(time_startup, time_total); // only once
    g_fake_now = 5000;
    g_timers[time_test] = uint64_t(1) << 32 | 7; // printed as 32-bit
    timers_print();
    // startup is 3000 - 1000 = 2000, and the 1150 beside it is what remains after devicescan,
    // indexes and sysinfo: 2000 - 300 - 500 - 50. total is not stopped here, yet the print shows
    // 5000 - 1000 = 4000. The test value 2^32 + 7 keeps only its low 32 bits, 7.
    EXPECT_EQ(console_text(), "Times\n"
                              "  devicescan:     300 (0 errors)\n"
                              "  indexes:        500\n"
                              "  sysinfo:         50\n"
                              "  matcher:          0\n"
                              "  chkupdate:        0\n"
                              "  startup:       2000 (1150)\n"
                              "  indexsave:        0\n"
                              "  indexprint:       0\n"
                              "  total:         4000\n"
                              "  test:             7\n");
    ftruncate(fileno(console_), 0);
    rewind(console_);
    g_log.verbose = 511 & ~LOG_VERBOSE_TIMES;
    timers_print();
    EXPECT_EQ(console_text(), "");
}

TEST_F(LogTest, ErrnoTextsBySymbol) {
    // Lookup goes by symbol because the numbers differ between systems: ENAMETOOLONG is 36 on
    // Linux but 38 in the Windows runtime, where 36 means a deadlock.
    EXPECT_EQ(std::u16string(errno_text_of(ENOENT)), u"No such file or directory");
    EXPECT_EQ(std::u16string(errno_text_of(EACCES)), u"Permission denied");
    EXPECT_EQ(std::u16string(errno_text_of(EDEADLK)), u"Resource deadlock would occur");
    EXPECT_EQ(std::u16string(errno_text_of(ENAMETOOLONG)), u"Filename too long");
    EXPECT_EQ(std::u16string(errno_text_of(ENOLCK)), u"No locks available");
    EXPECT_EQ(std::u16string(errno_text_of(ENOSYS)), u"Function not supported");
    EXPECT_EQ(std::u16string(errno_text_of(ENOTEMPTY)), u"Directory not empty");
    EXPECT_EQ(std::u16string(errno_text_of(EILSEQ)), u"Illegal byte sequence");
    EXPECT_EQ(std::u16string(errno_text_of(0)), u"Unknown error");
    EXPECT_EQ(std::u16string(errno_text_of(ETXTBSY)), u"Unknown error"); // 26 on Windows: none
    EXPECT_EQ(std::u16string(errno_text_of(ENOTBLK)), u"Unknown error"); // 15 on Windows: none
    EXPECT_EQ(crt_errno(ENAMETOOLONG), 38);
    EXPECT_EQ(crt_errno(EILSEQ), 42);
    EXPECT_EQ(crt_errno(EEXIST), 17);
    // Set right before the call, since errno_text reads errno and a library call in between could
    // change it.
    errno = EROFS;
    EXPECT_EQ(std::u16string(errno_text()), u"Read-only file system");
}

TEST_F(LogTest, PrefixHasStampAndComputerName) {
    env_set(u"COMPUTERNAME", u"TESTPC");
    log_make_prefix();
    std::string p = utf8(g_log.prefix);
    // The time differs from run to run, so only the length, the fixed underscores and the computer
    // name are compared; the stamp in the sample just gives the size.
    ASSERT_EQ(p.size(), std::string("2026_12_21__16_20_54__TESTPC_").size()) << p;
    EXPECT_EQ(p.substr(4, 1), "_");
    EXPECT_EQ(p.substr(7, 1), "_");
    EXPECT_EQ(p.substr(10, 2), "__");
    EXPECT_EQ(p.substr(p.size() - 8), "_TESTPC_");
    g_settings.flags |= FLAG_NOSTAMP;
    log_make_prefix();
    EXPECT_EQ(g_log.prefix[0], 0);
}

TEST_F(LogTest, StartWritesNostampLogWithStartAndStopLines) {
    g_settings.flags |= FLAG_NOSTAMP;
    std::u16string dir = program_path((dir_ / "logs" / "sub").string());
    // log_start gets a writable buffer because it may replace the folder in it with the fallback,
    // as the write-protected case shows.
    char16_t buf[4096];
    str16_copy(buf, 4096, dir.c_str());
    log_start(buf);
    ASSERT_NE(g_log.file, nullptr);
    log_write("line\n");
    log_stop();
    EXPECT_EQ(g_log.file, nullptr);
    // log_start creates the missing folders, and its file stores \n as \r\n, unlike the plain file
    // of open_file, which keeps the bare \n.
    EXPECT_EQ(read_whole(dir_ / "logs" / "sub" / "log.txt"),
              "{start logging\r\n828\r\n\r\nline\r\n}stop logging");
    EXPECT_EQ(std::u16string(buf), dir);
    // No probe files are left behind.
    int count = 0;
    for (auto &e : fs::directory_iterator(dir_ / "logs" / "sub"))
        count += e.path().filename() != "log.txt";
    EXPECT_EQ(count, 0);
}

TEST_F(LogTest, BatchBitDropsStartAndStopLines) {
    g_settings.flags |= FLAG_NOSTAMP;
    g_log.verbose = 511 | LOG_VERBOSE_BATCH;
    std::u16string dir = program_path(dir_.string());
    char16_t buf[4096];
    str16_copy(buf, 4096, dir.c_str());
    log_start(buf);
    log_write("only\n");
    log_stop();
    // The line end is still turned into \r\n; only the two frame lines are gone.
    EXPECT_EQ(read_whole(dir_ / "log.txt"), "only\r\n");
}

TEST_F(LogTest, NoLogFileKeepsConsoleLines) {
    g_settings.flags |= FLAG_NOLOGFILE;
    char16_t buf[4096];
    str16_copy(buf, 4096, program_path(dir_.string()).c_str());
    log_start(buf);
    EXPECT_EQ(g_log.file, nullptr);
    log_error("err\n");
    log_info("inf\n");
    EXPECT_EQ(console_text(), "err\ninf\n");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogTest, WriteProtectedFolderFallsBackToTemp) {
    g_settings.flags |= FLAG_NOSTAMP;
    // A file where the folder should be: no user can create the log folder there.
    FILE *blocker = fopen((dir_ / "ro").c_str(), "wb");
    fclose(blocker);
    fs::create_directories(dir_ / "tmp");
    // TEMP points into the test's own folder, so the fallback stays off the real one and is
    // removed with the rest.
    env_set(u"TEMP", program_path((dir_ / "tmp").string()));
    std::u16string wanted = program_path((dir_ / "ro" / "logs").string());
    char16_t buf[4096];
    str16_copy(buf, 4096, wanted.c_str());
    log_start(buf);
    ASSERT_NE(g_log.file, nullptr);
    log_stop();
    std::u16string fallback = program_path((dir_ / "tmp").string()) + u"\\CRVN_logs";
    // The folder now in buf is the one really used, so a caller has to read it back after
    // log_start.
    EXPECT_EQ(std::u16string(buf), fallback);
    EXPECT_TRUE(fs::exists(dir_ / "tmp" / "CRVN_logs" / "log.txt"));
    std::string con = console_text();
    EXPECT_NE(con.find("ERROR in log_start(): Write-protected,'" + utf8(wanted) + "\\log.txt'\n"),
              std::string::npos)
        << con;
}

TEST_F(LogTest, StampedNameAndFallbackThatFailsToo) {
    env_set(u"COMPUTERNAME", u"PCX");
    std::u16string dir = program_path(dir_.string());
    char16_t buf[4096];
    str16_copy(buf, 4096, dir.c_str());
    log_start(buf);
    ASSERT_NE(g_log.file, nullptr);
    log_stop();
    // The stamp is fixed when log_start makes the prefix, so the name is built from the stored
    // prefix and not from the clock.
    std::string name = utf8(g_log.prefix) + "log.txt";
    EXPECT_EQ(name.size(), std::string("2026_12_21__16_20_54__PCX_log.txt").size());
    EXPECT_TRUE(fs::exists(dir_ / name));

    // Neither the folder nor the fallback can be written: the run goes on without a file.
    FILE *blocker = fopen((dir_ / "blocked").c_str(), "wb");
    fclose(blocker);
    // The fallback folder would have to be created below a plain file too, so both attempts fail.
    env_set(u"TEMP", program_path((dir_ / "blocked").string()));
    str16_copy(buf, 4096, program_path((dir_ / "blocked" / "logs").string()).c_str());
    log_start(buf);
    EXPECT_EQ(g_log.file, nullptr);
    log_write("nowhere\n");
    std::string con = console_text();
    size_t first = con.find("ERROR in log_start(): Write-protected");
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 finds a second message, one for each failed folder.
    EXPECT_NE(con.find("ERROR in log_start(): Write-protected", first + 1), std::string::npos);
    EXPECT_EQ(con.find("nowhere"), std::string::npos);
}

} // namespace
