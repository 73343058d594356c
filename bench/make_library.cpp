// make_library <small|large> <folder>: writes a deterministic driver library for tests and benchmarks.
#include "bench/library_gen.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    LibraryPreset preset;
    if (argc != 3 || !library_preset(argv[1], preset)) {
        fprintf(stderr, "usage: make_library <small|large> <folder>\n");
        return 7;
    }
    LibraryStats stats;
    if (!make_library(preset, argv[2], stats))
        return 2;
    printf("%d driverpacks, %d INF files, %lld hardware-ID lines, %lld INF bytes, %lld payload bytes\n",
           stats.packs, stats.infs, (long long)stats.hwid_lines, (long long)stats.inf_bytes,
           (long long)stats.payload_bytes);
    return 0;
}
