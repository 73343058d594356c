#pragma once
// The INF target-OS decorations and the OS markers of driver folder names.
#include <array>
#include <cstddef>

struct Decoration {
    char name[24]; // lower case, e.g. "ntamd64.10.0...22000"
    int decorscore;
    int arch; // 0 nt (any), 1 ntx86, 2 ntamd64, 3 ntia64, 4 ntarm, 5 ntarm64
    int minbuild;
    int minos; // major * 10 + minor
};

constexpr int DECORATION_ROWS = 312;
constexpr int DECORATION_ARCHS = 6;
using DecorationTable = std::array<Decoration, DECORATION_ROWS>;
extern const DecorationTable decoration_table;

// The decoration_table row of a models-section name (e.g. "Models.NTamd64.10.0"), or -1.
int parse_decoration(const char *section_name);

struct OsMarker {
    const char *name; // matched case-insensitively inside an INF folder
    int major;        // -1: any version
    int minor;
    int arch; // 0 x86, 1 x64, 2 ia64, 3 arm, 4 arm64, -1 any
};

constexpr int OS_MARKER_ROWS = 85;
extern const std::array<OsMarker, OS_MARKER_ROWS> os_marker_table;
