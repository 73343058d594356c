#pragma once
// The two small files a portable copy gets: its settings file and the drive's autorun file.
#include <cstdint>
#include <string>

// What the portable settings file holds besides the running program's display flags.
struct PortableOptions {
    std::u16string lang;   // the current language's id, empty when unset
    bool themeLine = true; // false for the default theme: the copy then uses its built-in one
    std::u16string theme;
    bool expertMode = false;
    bool checkUpdates = false;
    bool noSnapshot = false;
    bool noLogFile = false;
    uint32_t flags = 0; // the running program's FLAG_ bits (console and driverpack-name switches)
};

// The settings text, "\n" line ends (text mode adds the CR). Text values are quoted so that the
// option parser gives them back unchanged, blanks, quotes and trailing backslashes included.
std::string portable_settings_text(const PortableOptions &o);
// The autorun text; icon is the file name of the 32-bit executable.
std::string autorun_text(const std::u16string &icon);

// Writes text in text mode (CR LF) through a temporary name renamed into place; false when it
// could not be written.
bool write_text_file(const std::u16string &path, const std::string &text);
