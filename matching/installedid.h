#pragma once
// The installed-ID modes: "-save-installed-id" records the hardware ID of every driver this run
// installs; "-HWIDInstalled:" asks whether a hardware ID is in such a file and ends with the answer.

constexpr int INSTALLEDID_TEXT = 4096;

extern bool installedid_save;
extern char16_t installedid_file[INSTALLEDID_TEXT];
extern bool installedid_check;
extern char16_t installedid_hwid[INSTALLEDID_TEXT];

// The option parser hands over the arguments that contain the options.
void installedid_parse_save(const char16_t *arg);
void installedid_parse_check(const char16_t *arg);
// Clears the block (start-up, before the settings file and the command line are read).
void installedid_reset();
// Right after the command line was parsed: prepares the save file, or answers the check.
void installedid_run();
// After every successful installation.
void installedid_append(const char16_t *hwid);
// Removes one pair of surrounding quotes from installedid_file and expands its variables.
void installedid_expandpath();
