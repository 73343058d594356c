#pragma once
// The process-wide settings: folders, language, theme, switches, filters, window, scale, emulation.
#include <cstdint>

enum : uint32_t {
    FLAG_REINDEX = 0x1,
    FLAG_PACKEDINDEX = 0x2,
    FLAG_INDEX_HR = 0x4,
    FLAG_NOGUI = 0x10,
    FLAG_CHECKUPDATES = 0x20,
    FLAG_DISABLEINSTALL = 0x40,
    FLAG_AUTOINSTALL = 0x80,
    FLAG_FAILSAFE = 0x100,
    FLAG_AUTOCLOSE = 0x200,
    FLAG_NORESTOREPNT = 0x400,
    FLAG_NOLOGFILE = 0x800,
    FLAG_NOSNAPSHOT = 0x1000,
    FLAG_NOSTAMP = 0x2000,
    FLAG_NOVIRUSALERTS = 0x4000,
    FLAG_PRESERVECFG = 0x8000,
    FLAG_EXTRACTDIR = 0x10000,
    FLAG_KEEPUNPACKEDINDEX = 0x20000,
    FLAG_KEEPTEMPFILES = 0x40000,
    FLAG_SHOWDRPNAMES1 = 0x80000,
    FLAG_DPINSTMODE = 0x100000,
    FLAG_SHOWCONSOLE = 0x200000,
    FLAG_DELEXTRAINFS = 0x400000,
    FLAG_SHOWDRPNAMES2 = 0x800000,
    FLAG_ONLYUPDATES = 0x1000000,
    FLAG_AUTOUPDATE = 0x2000000,
    FLAG_FILTERSP = 0x4000000,
    FLAG_OLDSTYLE = 0x8000000,
    FLAG_NOSTOP = 0x20000000,
    FLAG_SCRIPTMODE = 0x80000000u,
};

enum { STATEMODE_LOCAL = 0, STATEMODE_SNAPSHOT = 1, STATEMODE_EXIT = 2 };

constexpr int SETTINGS_TEXT = 4096;

struct Settings {
    char16_t lang[SETTINGS_TEXT];
    char16_t theme[SETTINGS_TEXT];
    char16_t log_dir[SETTINGS_TEXT];
    char16_t drp_dir[SETTINGS_TEXT];
    char16_t output_dir[SETTINGS_TEXT];
    char16_t drpext_dir[SETTINGS_TEXT];
    char16_t index_dir[SETTINGS_TEXT];
    char16_t data_dir[SETTINGS_TEXT];
    char16_t log_dir_expanded[SETTINGS_TEXT];
    char16_t state_file[SETTINGS_TEXT];
    char16_t finish_cmd[SETTINGS_TEXT];
    char16_t finish_upd_cmd[SETTINGS_TEXT];
    char16_t finishrb_cmd[SETTINGS_TEXT];
    char16_t device_list_filename[SETTINGS_TEXT];
    uint32_t flags;
    int statemode;
    int expertmode;
    int hintdelay;
    int scale;
    int wndwx;
    int wndwy;
    int wndsc;
    int filters;
    int virtual_os_version;
    int virtual_arch;
    uint8_t autoscaled;
    int savedscale;

    Settings();
    // Sets every field back to its default (tests).
    void reset_defaults();
};
extern Settings g_settings;
