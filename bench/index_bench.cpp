// index_bench [preset] [layout] [pairs]: indexing, a first run, and loading on a generated library,
// each against a reference run with all cores, as the median ratio of paired runs.
//   1. indexing (whole process, no saved indexes, no saving) / "7zz t" of only the INF and catalogue
//      files of every pack, all packs at once;
//   2. a first run ("crvn -nogui" with no saved indexes: index and save) / the same reference, and its
//      peak memory / the unpacked size of the indexes it writes;
//   3. loading the saved indexes (whole process) / a parallel liblzma decode of the same files, and
//      its peak memory / their unpacked size.
#include "bench/bench_util.h"
#include "bench/library_gen.h"
#include "core/app.h"
#include "core/log.h"
#include "core/settings.h"
#include "database/collection_load.h"
#include "database/driverpack.h"
#include "database/index_file.h"
#include "database/lzma86.h"
#include "platform/fs.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace {
// A benchmark shows no driver-list rows.
struct NoProgress : LoadProgress {
    void itembar_settext(int, int, const char16_t *, int, int, int) override {}
    void setactive(int, bool) override {}
    void setslottext(int, const char16_t *, int) override {}
} no_progress;
} // namespace

namespace fs = std::filesystem;

namespace {

int cores() {
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct Dirs {
    std::u16string drp, idx, txt;
};

Dirs dirs_of(const fs::path &lib, const fs::path &idx) {
    return {program_path(lib.string()), program_path(idx.string()), program_path((idx / "txt").string())};
}

// Child modes: index without saving, or load the saved indexes; both end like the program does.
int child(bool index_only, const fs::path &lib, const fs::path &idx) {
    g_log.verbose = 0;
    g_settings.reset_defaults();
    processor_count = cores();
    Dirs d = dirs_of(lib, idx);
    size_t hwids = 0;
    Collection col(d.drp.c_str(), d.idx.c_str(), d.txt.c_str());
    col.populate(no_progress);
    for (auto &p : col.driverpack_list)
        hwids += p.hwid_list.size();
    printf("%zu %s\n", hwids, index_only ? "indexed" : "loaded");
    return 0;
}

std::vector<fs::path> files_of(const fs::path &dir, const char *ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext)
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// "7zz t" of the INF and catalogue files of every archive, as many at once as there are cores.
double inf_only_test(const std::vector<fs::path> &archives) {
    double t0 = bench_now();
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < cores(); w++)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < archives.size();)
                bench_spawn({"7zz", "t", "-bso0", "-bsp0", archives[i].string(), "-ir!*.inf", "-ir!*.cat"});
        });
    for (auto &t : pool)
        t.join();
    return bench_now() - t0;
}

uint64_t unpacked_size(const fs::path &bin) {
    std::string raw;
    uint64_t size = 0;
    if (!read_file(program_path(bin.string()), raw) || raw.size() < INDEX_HEADER_SIZE)
        return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(raw.data()) + INDEX_HEADER_SIZE;
    if (!lzma86_unpacked_size(p, raw.size() - INDEX_HEADER_SIZE, &size))
        return raw.size() - INDEX_HEADER_SIZE; // a plain body
    return size;
}

// One LZMA86 body unpacked by liblzma itself (not the program's decoder, which is what is measured).
bool liblzma_decode(const uint8_t *p, size_t n, uint64_t size) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 0);
    opt.lc = p[1] % 9;
    opt.lp = (p[1] / 9) % 5;
    opt.pb = p[1] / 45;
    uint32_t dict;
    memcpy(&dict, p + 2, 4);
    opt.dict_size = uint32_t(std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(dict, size)));
    opt.ext_flags = 0;
    lzma_set_ext_size(opt, size);
    lzma_filter f[3];
    int k = 0;
    if (p[0] == 1)
        f[k++] = {LZMA_FILTER_X86, nullptr};
    f[k++] = {LZMA_FILTER_LZMA1EXT, &opt};
    f[k] = {LZMA_VLI_UNKNOWN, nullptr};
    std::vector<uint8_t> out(size);
    size_t ip = 0, op = 0;
    return lzma_raw_buffer_decode(f, nullptr, p + LZMA86_HEADER_SIZE, &ip, n - LZMA86_HEADER_SIZE, out.data(),
                                  &op, out.size()) == LZMA_OK &&
           op == size;
}

// Reading and unpacking every index file with liblzma, as many at once as there are cores.
double parallel_decode(const std::vector<fs::path> &bins) {
    double t0 = bench_now();
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < cores(); w++)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < bins.size();) {
                std::string raw;
                read_file(program_path(bins[i].string()), raw);
                const uint8_t *p = reinterpret_cast<const uint8_t *>(raw.data()) + INDEX_HEADER_SIZE;
                uint64_t size = 0;
                if (raw.size() < INDEX_HEADER_SIZE ||
                    !lzma86_unpacked_size(p, raw.size() - INDEX_HEADER_SIZE, &size))
                    continue;
                if (!liblzma_decode(p, raw.size() - INDEX_HEADER_SIZE, size))
                    fprintf(stderr, "decode failed: %s\n", bins[i].string().c_str());
            }
        });
    for (auto &t : pool)
        t.join();
    return bench_now() - t0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && (strcmp(argv[1], "--load-only") == 0 || strcmp(argv[1], "--index-only") == 0))
        return child(strcmp(argv[1], "--index-only") == 0, argv[2], argv[3]);
    std::string preset_name = argc > 1 ? argv[1] : "large";
    std::string layout = argc > 2 ? argv[2] : "first";
    int pairs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    // "load": only goal 3, after one first run that saves the indexes (for the library sizes).
    bool load_only = argc > 4 && strcmp(argv[4], "load") == 0;
    LibraryPreset preset;
    if (!library_preset(preset_name, preset) || !library_layout_ok(layout)) {
        fprintf(stderr, "usage: index_bench [small|large|realistic|large10|large80] [first|solid|plain] "
                        "[pairs] [load]\n");
        return 7;
    }
    fs::path lib = library_folder(preset, layout);
    if (int(files_of(lib, ".7z").size()) != preset.packs) {
        printf("generating the %s library in %s\n", preset_name.c_str(), lib.parent_path().string().c_str());
        LibraryStats stats;
        if (!make_library(preset, lib.parent_path().string(),
                          std::vector<std::string>(std::begin(kLayouts), std::end(kLayouts)), stats))
            return 2;
    }
    std::vector<fs::path> archives = files_of(lib, ".7z");
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path crvn = self.parent_path().parent_path() / "app" / "crvn";
    fs::path work = fs::temp_directory_path() / ("crvn_index_bench_" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "empty");
    fs::create_directories(work / "run");

    // One indexing in this process: warms the file cache and gives the ID lines for the devices.
    g_log.verbose = 0;
    g_settings.reset_defaults();
    processor_count = cores();
    std::vector<std::vector<std::string>> lines;
    size_t hwids = 0, infs = 0;
    {
        Dirs d = dirs_of(lib, work / "empty");
        Collection col(d.drp.c_str(), d.idx.c_str(), d.txt.c_str());
        col.populate(no_progress);
        for (Driverpack &p : col.driverpack_list) {
            hwids += p.hwid_list.size();
            infs += p.inffile.size();
            int32_t desc = -1;
            for (const HwidRecord &h : p.hwid_list) {
                if (h.desc_index != desc)
                    lines.emplace_back();
                desc = h.desc_index;
                lines.back().emplace_back(p.get_text(h.hwid_text));
            }
        }
    }
    write_bench_system((work / "system").string(), bench_devices(lines, 300));
    printf("%s library, layout %s: %zu archives, %zu INF files, %zu hardware IDs; %d pairs of runs\n",
           preset_name.c_str(), layout.c_str(), archives.size(), infs, hwids, pairs);

    std::vector<double> r1, r2, m2, r3, m3;
    double s_ref = 0, s_index = 0, s_first = 0, s_load = 0, s_dec = 0;
    uint64_t unpacked = 0;
    std::vector<fs::path> bins;
    for (int i = 0; i < pairs; i++) {
        if (!load_only || i == 0) {
            // 1. indexing against the INF/CAT-only test (the order alternates between pairs)
            double ref = 0;
            ChildRun idx;
            if (i % 2)
                idx = bench_spawn({self.string(), "--index-only", lib.string(), (work / "empty").string()});
            ref = inf_only_test(archives);
            if (i % 2 == 0)
                idx = bench_spawn({self.string(), "--index-only", lib.string(), (work / "empty").string()});
            r1.push_back(idx.seconds / ref);
            s_ref += ref;
            s_index += idx.seconds;

            // 2. a first run, from an empty index folder
            fs::remove_all(work / "idx");
            fs::create_directories(work / "idx");
            fs::remove_all(work / "run" / "logs");
            ChildRun first =
                bench_spawn({crvn.string(), "-nogui", "-nostamp", "-drp_dir:" + lib.string(),
                             "-index_dir:" + (work / "idx").string()},
                            (work / "run").string(), "", {"CRVN_SYSTEM=" + (work / "system").string()});
            bins = files_of(work / "idx", ".bin");
            unpacked = 0;
            for (const fs::path &b : bins)
                unpacked += unpacked_size(b);
            double ref2 = inf_only_test(archives);
            r2.push_back(first.seconds / ref2);
            m2.push_back(first.peak_kb * 1024.0 / double(std::max<uint64_t>(1, unpacked)));
            s_first += first.seconds;
        }

        // 3. loading what the first run saved, against a parallel decode of the same files
        ChildRun load;
        double dec = 0;
        if (i % 2)
            dec = parallel_decode(bins);
        load = bench_spawn({self.string(), "--load-only", lib.string(), (work / "idx").string()});
        if (i % 2 == 0)
            dec = parallel_decode(bins);
        r3.push_back(load.seconds / dec);
        m3.push_back(load.peak_kb * 1024.0 / double(std::max<uint64_t>(1, unpacked)));
        s_load += load.seconds;
        s_dec += dec;
    }
    char detail[256];
    printf("%zu index files, %.1f MB unpacked\n", bins.size(), unpacked / 1e6);
    bool ok = true;
    if (!load_only) {
        snprintf(detail, sizeof detail, "mean %.2f s against %.2f s", s_index / pairs, s_ref / pairs);
        ok &= bench_report("1. indexing / INF+CAT-only 7zz t", r1, 1.5, detail);
        snprintf(detail, sizeof detail, "mean %.2f s", s_first / pairs);
        ok &= bench_report("2. first run / INF+CAT-only 7zz t", r2, 3.0, detail);
        snprintf(detail, sizeof detail, "peak %.0f MB", bench_spread(m2).median * unpacked / 1048576.0);
        ok &= bench_report("2. first run peak memory / unpacked indexes", m2, 3.0, detail);
    }
    snprintf(detail, sizeof detail, "mean %.2f s against %.2f s", s_load / pairs, s_dec / pairs);
    ok &= bench_report("3. loading / parallel liblzma decode", r3, 1.2, detail);
    snprintf(detail, sizeof detail, "peak %.0f MB", bench_spread(m3).median * unpacked / 1048576.0);
    ok &= bench_report("3. loading peak memory / unpacked indexes", m3, 1.5, detail);
    fs::remove_all(work);
    return ok ? 0 : 1;
}
