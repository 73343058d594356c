#pragma once
// Deterministic generator of driver libraries: driverpacks of realistic INF text, catalogues with OS
// attributes and payload files, packed with 7zz (INF and catalogue files in their own solid block
// ahead of the payload, as driverpacks are built for fast indexing).
#include <cstdint>
#include <string>
#include <vector>

struct LibraryPreset {
    std::string name;
    int packs;
    int infs;        // INF files over all packs
    int min_lines;   // at least this many hardware-ID lines over all packs
    int payload_min; // payload bytes per INF folder
    int payload_max;
};

// "small" (a few packs, seconds) and "large" (40 packs, 60,000 INF files, 1,000,000+ ID lines).
bool library_preset(const std::string &name, LibraryPreset &out);

struct LibraryStats {
    int packs = 0;
    int infs = 0;
    int64_t hwid_lines = 0;
    int64_t inf_bytes = 0;
    int64_t payload_bytes = 0;
    std::vector<std::string> archives; // native paths
};

// Writes the packs into out_dir (created when missing). False with a message on stderr on failure.
bool make_library(const LibraryPreset &preset, const std::string &out_dir, LibraryStats &stats);
