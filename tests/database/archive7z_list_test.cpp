#include "database/archive7z_list.h"

#include "core/text.h"
#include "database/archive7z.h"
#include "platform/fs.h"
#include "tests/database/source_tree.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static void PrintTo(const Archive7zListed &m, std::ostream *os) {
    *os << (m.is_dir ? "dir " : "file ") << m.utf8;
}

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t le32(const std::string &b, size_t at) {
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

void put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = char(v >> (8 * i));
}

uint32_t crc(const std::string &b, size_t at, size_t n) {
    return lzma_crc32(reinterpret_cast<const uint8_t *>(b.data()) + at, n, 0);
}

// The members as the archive reader's walk gives them; the walk must end cleanly.
std::vector<Archive7zListed> reader_walk(const fs::path &archive) {
    std::vector<Archive7zListed> out;
    Archive7z a;
    EXPECT_EQ(a.open(program_path(archive.string())), ARCHIVE7Z_OK);
    Archive7zMember m;
    int r;
    while ((r = a.next(m, false)) == 1)
        out.push_back({m.utf8, m.is_dir});
    EXPECT_EQ(r, 0);
    return out;
}

// Every INF and catalogue member with bytes, read by the reader alone, keyed as the indexing walk
// names them.
std::map<std::string, std::string> reader_driver_files(const fs::path &archive) {
    std::map<std::string, std::string> out;
    Archive7z a;
    EXPECT_EQ(a.open(program_path(archive.string())), ARCHIVE7Z_OK);
    Archive7zMember m;
    while (a.next(m, false) == 1) {
        std::string lower = m.utf8;
        for (char &c : lower)
            c = char(tolower(uint8_t(c)));
        if (m.is_dir || lower.size() < 4 ||
            (lower.compare(lower.size() - 4, 4, ".inf") != 0 &&
             lower.compare(lower.size() - 4, 4, ".cat") != 0))
            continue;
        std::string bytes;
        if (a.extract(bytes) != ARCHIVE7Z_OK)
            continue; // as the indexing walk does: logged there, and the walk goes on
        std::string key = m.utf8.find('/') == std::string::npos ? "\\" + m.utf8 : m.utf8;
        for (char &c : key)
            if (c == '/')
                c = '\\';
        if (!bytes.empty())
            out[key] = bytes;
    }
    return out;
}

void collect(void *ctx, ArchiveDriverFile &f) {
    (*static_cast<std::map<std::string, std::string> *>(ctx))[utf8(f.folder + f.name)] = f.bytes;
}

std::map<std::string, std::string> indexing_walk(const fs::path &archive) {
    std::map<std::string, std::string> got;
    EXPECT_EQ(archive_collect_drivers(program_path(archive.string()), u"lib.7z", collect, &got),
              ARCHIVE7Z_OK);
    return got;
}

class Archive7zListTest : public SourceTreeTest {
protected:
    void put(const std::string &rel, const std::string &text) { put_file(rel, text); }
    fs::path pack(const std::string &name, const std::string &options) { return pack_tree(name, options); }
    // A library-like tree: nested folders, empty folders and files, names beyond ASCII, driver files
    // in the first block and among the payload, and some fifteen hundred members.
    void driver_tree() {
        put("Intel/HostBridge/hostbrg.inf", "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n");
        put("Intel/HostBridge/hostbrg.cat", std::string(300, 'c'));
        put("Intel/HostBridge/hostbrg.sys", std::string(70000, 's'));
        put("root.inf", "r");
        put("empty/zero.inf", "");
        put("empty/zero.bin", "");
        fs::create_directories(dir / "src" / "nothing" / "below");
        put("\xC3\x9C"
            "ber/Gr\xC3\xB6\xC3\x9F"
            "e.inf",
            "latin");
        put("\xD0\x94\xD1\x80\xD0\xB0\xD0\xB9\xD0\xB2\xD0\xB5\xD1\x80/d.inf", "cyrillic");
        put("\xE9\xA9\xB1\xE5\x8A\xA8/q.cat", "cjk");
        for (int i = 0; i < 1500; i++) {
            std::string d = "pack/v" + std::to_string(i % 37) + "/";
            put(d + "f" + std::to_string(i) + ".dll", std::string(100 + i % 50, char('a' + i % 26)));
            if (i % 100 == 7)
                put(d + "drv" + std::to_string(i) + ".inf", "[Version]\r\n; " + std::to_string(i));
        }
        put("zz/last.inf", "the last member");
    }
};

} // namespace

// Block layouts, header forms and coders of the data: every member with the reader's name and kind.
TEST_F(Archive7zListTest, ListsEveryMemberAsTheReaderWalks) {
    driver_tree();
    const char *options[] = {
        "-ms=on",          "-ms=off",          "-mhc=off", "-mhc=off -ms=off", "-ms=3f",   "-ms=e",
        "-mtc=on -mta=on", "-mtm=off",         "-mx=0",    "-m0=PPMd",         "-mf=BCJ2", "-m0=BCJ2",
        "-ms=on -mqs=on",  "-m0=LZMA -ms=20f",
    };
    for (size_t i = 0; i < std::size(options); i++) {
        const char *o = options[i];
        fs::path archive = pack("l" + std::to_string(i) + ".7z", o);
        std::vector<Archive7zListed> ours;
        ASSERT_TRUE(archive7z_list(archive.string(), ours)) << o;
        EXPECT_EQ(ours, reader_walk(archive)) << o;
        EXPECT_EQ(indexing_walk(archive), reader_driver_files(archive)) << o;
    }
}

// Only empty files and folders: no streams at all. An archive without members.
TEST_F(Archive7zListTest, ArchivesWithoutDataAreListed) {
    put("a/zero.inf", "");
    fs::create_directories(dir / "src" / "b" / "c");
    for (const char *o : {"-mhc=on", "-mhc=off"}) {
        fs::path archive = pack(std::string("e") + o + ".7z", o);
        std::vector<Archive7zListed> ours;
        ASSERT_TRUE(archive7z_list(archive.string(), ours)) << o;
        EXPECT_EQ(ours, reader_walk(archive)) << o;
    }
    fs::remove_all(dir / "src");
    fs::create_directories(dir / "src");
    fs::path archive = pack("none.7z", "");
    std::vector<Archive7zListed> ours{{"left over", false}};
    ASSERT_TRUE(archive7z_list(archive.string(), ours));
    EXPECT_TRUE(ours.empty());
    EXPECT_TRUE(reader_walk(archive).empty());
}

// Members the reader names or reads differently than the header says are left to it, and the indexing
// walk still finds every driver file through it.
TEST_F(Archive7zListTest, WhatTheReaderWouldChangeIsLeftToIt) {
    put("a/plain.inf", "plain");
    struct Case {
        const char *what;
        std::string name;   // made in the tree
        const char *option; // for 7zz
    } cases[] = {
        {"decomposed name",
         "U\xCC\x88"
         "ber.inf",
         ""},
        {"name beyond the BMP", "\xF0\x9F\x98\x80.inf", ""},
        {"symbolic link", "", "-snl"},
    };
    for (const Case &c : cases) {
        fs::remove(dir / "src" / "link.inf");
        if (!c.name.empty())
            put(c.name, "odd");
        else
            fs::create_symlink("a/plain.inf", dir / "src" / "link.inf");
        fs::path archive = pack(std::string("c") + std::to_string(&c - cases) + ".7z", c.option);
        std::vector<Archive7zListed> ours;
        EXPECT_FALSE(archive7z_list(archive.string(), ours)) << c.what;
        EXPECT_EQ(indexing_walk(archive), reader_driver_files(archive)) << c.what;
        if (!c.name.empty())
            fs::remove(dir / "src" / c.name);
    }
    // The reader composes the decomposed name: taking the header's name would have been wrong.
    put("U\xCC\x88"
        "ber.inf",
        "odd");
    std::vector<Archive7zListed> walk = reader_walk(pack("nfd.7z", ""));
    bool composed = false;
    for (const auto &m : walk)
        composed = composed || m.utf8 == "\xC3\x9C"
                                         "ber.inf";
    EXPECT_TRUE(composed);
}

// Cut files, changed bytes under a CRC, unpaired surrogates: refused, never a wrong list.
TEST_F(Archive7zListTest, DamagedArchivesAreRefused) {
    put("a/first.inf", "[Version]\r\n");
    put("a/zzsurr.inf", "x");
    put("b/data.sys", std::string(5000, 'd'));
    for (const char *o : {"-mhc=on", "-mhc=off"}) {
        const std::string bytes = slurp(pack(std::string("d") + o + ".7z", o));
        ASSERT_GT(bytes.size(), 64u);
        const fs::path bad = dir / "bad.7z";
        std::vector<Archive7zListed> ours;
        for (size_t keep :
             {size_t(0), size_t(6), size_t(31), size_t(32), bytes.size() / 2, bytes.size() - 1}) {
            spit(bad, bytes.substr(0, keep));
            EXPECT_FALSE(archive7z_list(bad.string(), ours)) << o << " cut to " << keep;
        }
        // The signature header, the next header and the bytes before it (the packed header, or the
        // end of the data for a plain one) are all under a CRC.
        const size_t next_size = le32(bytes, 20);
        std::vector<size_t> flips;
        for (size_t at = 0; at < 32; at++)
            if (at != 6 && at != 7) // the version, which no reader checks
                flips.push_back(at);
        for (size_t at = bytes.size() - next_size - (o == std::string("-mhc=on") ? 16 : 0); at < bytes.size();
             at++)
            flips.push_back(at);
        for (size_t at : flips) {
            std::string b = bytes;
            b[at] = char(b[at] ^ 0x21);
            spit(bad, b);
            EXPECT_FALSE(archive7z_list(bad.string(), ours)) << o << " byte " << at;
        }
        // A missing file, a folder, and a name with a lone surrogate under correct CRCs.
        EXPECT_FALSE(archive7z_list((dir / "nothere.7z").string(), ours));
        EXPECT_FALSE(archive7z_list(dir.string(), ours));
        if (o == std::string("-mhc=off")) {
            const std::string name("z\0z\0s\0u\0r\0r\0", 12);
            std::string b = bytes;
            size_t at = b.find(name);
            ASSERT_NE(at, std::string::npos);
            b[at] = '\0';
            b[at + 1] = char(0xD8);
            put32(b, 28, crc(b, b.size() - next_size, next_size));
            put32(b, 8, crc(b, 12, 20));
            spit(bad, b);
            EXPECT_FALSE(archive7z_list(bad.string(), ours));
            // The same patch with a plain character is listed: the CRCs were set right.
            b[at] = 'y';
            b[at + 1] = '\0';
            put32(b, 28, crc(b, b.size() - next_size, next_size));
            put32(b, 8, crc(b, 12, 20));
            spit(bad, b);
            ASSERT_TRUE(archive7z_list(bad.string(), ours));
            EXPECT_EQ(ours, reader_walk(bad));
        }
    }
}
