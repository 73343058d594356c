#pragma once
// Candidate scoring rules that need no driverpack: the Windows facts they read, the decoration fit of
// one decoration row, the OS-marker score from the matched markers, the notebook makers and the
// saturating driver score.
#include <cstdint>
#include <string>

// The Windows version and architecture a candidate is judged for (emulated values when set).
struct WinFacts {
    int major = 0;
    int minor = 0;
    int build = 0;
    bool is64 = false;
};

// Fit of a decoration row (its decorscore, arch, minbuild and minos columns) to the system.
int decor_fit_row(int decorscore, int arch, int minbuild, int minos, const WinFacts &win);

// The maxima over the os_marker_table rows found in an INF folder, each starting at -1.
struct MarkerMatch {
    bool any = false; // some row matched
    int major = -1;
    int minor = -1;
    int arch = -1;
};
// Marker score from the matched rows: bit 1 matched, 2 version at least the marker's, 8 exact minor,
// 4 architecture fits or is not restricted, 0x10 architecture named and fits.
int markerscore_of(const MarkerMatch &m, const WinFacts &win);

// A notebook maker: the marker word and the words of a manufacturer text that select it.
struct MakerRow {
    const char16_t *marker;
    const char16_t *words[7]; // ended by nullptr
};
constexpr int MAKER_ROWS = 22;
extern const MakerRow maker_table[MAKER_ROWS];

// The notebook marker for a manufacturer text: "OEM_nb" unless a maker word occurs in it
// (case-insensitive); the last matching row wins.
std::string notebook_marker_for(const char16_t *manufacturer);

// Driver score of a candidate from the rule's parts with the feature added without wrap-around:
// base is calc_score with feature 0; on Windows 6 and later feature * 65536 is added and the sum
// saturates at 0xFFFFFFFF, so a huge feature never turns into a good score.
uint32_t score_with_feature(uint32_t base, uint64_t feature, int major);

// The decimal number after the first "feature_" (case-insensitive) of an INF folder, saturating;
// false when the folder has no "feature_".
bool folder_feature(const char *folder, uint64_t *feature);
