/*
 * Gives a test a temporary folder with its own copy of the laptop system, loaded as the system
 * that registry and installation calls work on. add_ini changes that copy and loads it again, so
 * the data in the source tree stays as it is. Waits end up in quiet_sleep, which only adds them
 * up, and log output goes to files that LogCapture can search. ModeLinks connects the settings
 * parser to the real single-shot modes. Much of this is process-wide state, so a derived fixture
 * calls the base SetUp first and the base TearDown last.
 */
#pragma once
// The laptop stand-in system in a private copy, a captured log and quiet waits, for the tests of
// installation, restore points and the installed-ID modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "matching/restorepoint.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/standin.h"

#include "core/settings.h"
#include "database/console7z.h"
#include "matching/install_driver.h"
#include "matching/installedid.h"

namespace installtest {

namespace fs = std::filesystem;

inline std::string source_dir() {
    return CRVN_SOURCE_DIR;
}

inline void write_text(const std::string &path, const std::string &data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison.
inline std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Captures the log file lines of a test.
class LogCapture {
public:
    LogCapture() {
        saved_ = g_log;
        file_ = std::tmpfile();
        console_ = std::tmpfile();
        g_log.file = file_;
        g_log.console = console_;
        g_log.verbose = 0x1FFF;
    }
    // Points the global log back at its former files before closing the temporary ones, so that it
    // does not keep a closed FILE.
    ~LogCapture() {
        g_log.file = saved_.file;
        g_log.console = saved_.console;
        g_log.verbose = saved_.verbose;
        std::fclose(file_);
        std::fclose(console_);
    }
    std::string text() const {
        std::fflush(file_);
        long end = std::ftell(file_);
        std::string out(size_t(end), '\0');
        std::rewind(file_);
        out.resize(std::fread(out.data(), 1, out.size(), file_));
        // Reading moved the position shared with the writer. Going back to the end lets later log
        // lines append, and C requires such a seek between reading and writing one stream.
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    bool has(const std::string &s) const { return text().find(s) != std::string::npos; }

private:
    Log saved_;
    FILE *file_ = nullptr;
    FILE *console_ = nullptr;
};

inline int slept_ms = 0;
inline void quiet_sleep(int ms) {
    slept_ms += ms;
}

// A private copy of the laptop fixture as the stand-in system, a temporary folder and no real waits.
class InstallSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with an
        // ending zero, not the string's constant data.
        std::string tmpl = (fs::temp_directory_path() / "crvn-install-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        tmp = mkdtemp(buf.data());
        system_dir = tmp + "/system";
        fs::copy(source_dir() + "/tests/data/standin/laptop", system_dir, fs::copy_options::recursive);
        standin_clear_faults();
        ASSERT_TRUE(standin_load_folder(system_dir)) << standin_system().load_error;
        g_settings.reset_defaults();
        slept_ms = 0;
        install_sleep_for_tests = quiet_sleep;
    }
    void TearDown() override {
        install_sleep_for_tests = nullptr;
        g_settings.reset_defaults();
        standin_clear_faults();
        standin_unload();
        drive_map_clear();
        std::error_code ec;
        // The error_code form does not throw on a failed removal, so it cannot make a finished
        // test fail.
        fs::remove_all(tmp, ec);
    }
    void add_ini(const std::string &text) {
        std::string ini = read_text(system_dir + "/system.ini");
        // The line break before the new text keeps its section header on a line of its own, even
        // if system.ini does not end with one. The reload below makes the change take effect.
        write_text(system_dir + "/system.ini", ini + "\n" + text + "\n");
        ASSERT_TRUE(standin_load_folder(system_dir));
    }
    std::u16string wtmp(const std::string &rel = "") const {
        return u16(rel.empty() ? tmp : tmp + "/" + rel);
    }

    std::string tmp;
    std::string system_dir;
    // As a member it is constructed before SetUp and destroyed after TearDown, so the log lines of
    // both are captured too.
    LogCapture log;
};

// The settings links of the single-shot modes: the real archiver, installer and installed-ID modes.
struct ModeLinks : SettingsLinks {
    // The leading :: is needed here and in the installed-ID methods: without it the name would
    // find the method itself and call it without end.
    void init_7zip() override { ::init_7zip(); }
    int archiver(const char16_t *cmdline) override { return console7z_main_cmdline(cmdline, nullptr); }
    void install_driver(const char16_t *hwid, const char16_t *inf, uint32_t *result, int *reboot) override {
        install_mode_install(hwid, inf, result, reboot);
    }
    void installedid_parse_save(const char16_t *arg) override { ::installedid_parse_save(arg); }
    void installedid_parse_check(const char16_t *arg) override { ::installedid_parse_check(arg); }
    int winver_find(int, int) override { return -1; }
    int winver_version(int) override { return 0; }
    void show_cmdline_help() override {}
    const char16_t *lang_id() override { return nullptr; }
};

} // namespace installtest
