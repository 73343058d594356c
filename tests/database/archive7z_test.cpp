#include "database/archive7z.h"

#include "core/log.h"
#include "platform/fs.h"
#include "tests/database/source_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Archive7zTest : public SourceTreeTest {
protected:
    std::map<std::string, std::string> files;
    void put(const std::string &rel, const std::string &text) {
        files[rel] = text;
        put_file(rel, text);
    }
    fs::path pack(const std::string &name, const std::string &extra = "-ms=on") {
        return pack_tree(name, extra);
    }
    // 7zz's own member order.
    std::vector<std::string> listing(const fs::path &archive) {
        std::string cmd = "7zz l -ba -slt '" + archive.string() + "'";
        std::vector<std::string> out;
        FILE *p = popen(cmd.c_str(), "r");
        char line[4096];
        while (p && fgets(line, sizeof line, p)) {
            std::string s = line;
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            if (s.rfind("Path = ", 0) == 0)
                out.push_back(s.substr(7));
        }
        if (p)
            pclose(p);
        return out;
    }
};

std::string u8(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

TEST_F(Archive7zTest, WalksMembersInArchiveOrderWithTheirBytes) {
    put("Intel/HostBridge/hostbrg.inf", "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n");
    put("Intel/HostBridge/hostbrg.cat", std::string(300, 'c'));
    put("Intel/HostBridge/hostbrg.sys", std::string(100000, 's'));
    put("Generic/Acpi/acpidev.inf", "[Version]\r\n");
    put("root.inf", "r");
    put("\xC3\x9C"
        "ber/dr.inf",
        "u"); // non-ASCII folder name
    put("empty/zero.inf", "");
    fs::path archive = pack("lib.7z");

    Archive7z a;
    ASSERT_EQ(a.open(program_path(archive.string())), ARCHIVE7Z_OK);
    std::vector<std::string> names;
    Archive7zMember m;
    int r;
    while ((r = a.next(m)) == 1) {
        std::string name = u8(m.name);
        names.push_back(name);
        if (m.is_dir)
            continue;
        // Read every other file, so that skipping and reading mix inside one solid block.
        if (name.find(".sys") != std::string::npos)
            continue;
        std::string data;
        ASSERT_EQ(a.extract(data), ARCHIVE7Z_OK) << name;
        EXPECT_EQ(data, files[name]) << name;
        EXPECT_EQ(m.size, int64_t(files[name].size()));
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(names, listing(archive));
}

TEST_F(Archive7zTest, MissingAndForeignFilesAreTold) {
    Archive7z a;
    EXPECT_EQ(a.open(program_path((dir / "nothere.7z").string())), ARCHIVE7Z_NOFILE);
    std::ofstream(dir / "fake.7z", std::ios::binary) << "this is no archive at all";
    EXPECT_GT(a.open(program_path((dir / "fake.7z").string())), 0);
    // A zip renamed to .7z is not read either: only the 7z format is enabled.
    put("a.inf", "x");
    fs::path zip = pack("z.zip", "-tzip");
    fs::rename(zip, dir / "z.7z");
    EXPECT_GT(a.open(program_path((dir / "z.7z").string())), 0);
}

TEST_F(Archive7zTest, TruncatedArchiveEndsWithAnError) {
    std::string big;
    for (int i = 0; i < 20000; i++)
        big += "HWID_" + std::to_string(i * 7919) + "\r\n";
    put("a/a.inf", big);
    put("b/b.inf", big + "b");
    fs::path archive = pack("t.7z", "-ms=off");
    std::string bytes;
    ASSERT_TRUE(read_file(program_path(archive.string()), bytes));
    for (size_t keep : {size_t(40), bytes.size() / 2, bytes.size() - 10}) {
        std::ofstream(dir / "cut.7z", std::ios::binary | std::ios::trunc) << bytes.substr(0, keep);
        Archive7z a;
        int r = a.open(program_path((dir / "cut.7z").string()));
        if (r != ARCHIVE7Z_OK)
            continue; // the header at the end is gone: refused at open
        Archive7zMember m;
        bool failed = false;
        while (!failed && (r = a.next(m)) == 1) {
            std::string data;
            if (!m.is_dir && a.extract(data) != ARCHIVE7Z_OK)
                failed = true;
        }
        EXPECT_TRUE(failed || r < 0) << keep;
    }
}

TEST(Archive7zNames, UnsafeMemberNamesAreRefused) {
    struct Case {
        std::u16string name;
        bool ok;
    } cases[] = {
        {u"Intel/HostBridge/hostbrg.inf", true},
        {u"a..b/x.inf", true},
        {u"root.inf", true},
        {u"../x.inf", false},
        {u"a/../../x.inf", false},
        {u"a\\..\\x.inf", false},
        {u"a/..", false},
        {u"\\windows\\x.inf", false},
        {u"/etc/x.inf", false},
        {u"C:x.inf", false},
        {u"c:\\x.inf", false},
        {u"a\"b.inf", false},
        {u"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(archive_member_name_ok(c.name), c.ok) << u8(c.name);
}

namespace {
void collect(void *ctx, ArchiveDriverFile &f) {
    static_cast<std::vector<ArchiveDriverFile> *>(ctx)->push_back(f);
}
} // namespace

TEST_F(Archive7zTest, IndexingWalkTakesInfAndCatMembersOnly) {
    put("Intel/HostBridge/hostbrg.inf", "[Version]\r\n");
    put("Intel/HostBridge/HOSTBRG.CAT", "catalog");
    put("Intel/HostBridge/hostbrg.sys", std::string(2000, 's'));
    put("Intel/HostBridge/notes.inf.txt", "not an inf");
    put("root.inf", "r");
    put("empty/zero.inf", "");
    put("odd/a\"b.inf", "quoted");
    put("C:x.inf", "drive");
    fs::path archive = pack("lib.7z");
    std::vector<ArchiveDriverFile> got;
    ASSERT_EQ(archive_collect_drivers(program_path(archive.string()), u"lib.7z", collect, &got),
              ARCHIVE7Z_OK);
    std::map<std::string, ArchiveDriverFile> by;
    for (auto &f : got)
        by[u8(f.folder + f.name)] = f;
    ASSERT_EQ(by.size(), 3u);
    EXPECT_EQ(by["Intel\\HostBridge\\hostbrg.inf"].bytes, "[Version]\r\n");
    EXPECT_TRUE(by["Intel\\HostBridge\\hostbrg.inf"].is_inf);
    EXPECT_EQ(u8(by["Intel\\HostBridge\\hostbrg.inf"].folder), "Intel\\HostBridge\\");
    EXPECT_FALSE(by["Intel\\HostBridge\\HOSTBRG.CAT"].is_inf);
    EXPECT_EQ(u8(by["\\root.inf"].folder), "\\");
    EXPECT_EQ(u8(by["\\root.inf"].name), "root.inf");

    got.clear();
    EXPECT_EQ(archive_collect_drivers(program_path((dir / "none.7z").string()), u"none.7z", collect, &got),
              ARCHIVE7Z_NOFILE);
    std::ofstream(dir / "junk.7z", std::ios::binary) << "junk";
    EXPECT_GT(archive_collect_drivers(program_path((dir / "junk.7z").string()), u"junk.7z", collect, &got),
              0);
    EXPECT_TRUE(got.empty());
}

namespace {
std::map<std::string, std::string> walk(const fs::path &archive) {
    std::vector<ArchiveDriverFile> got;
    EXPECT_EQ(archive_collect_drivers(program_path(archive.string()), u"lib.7z", collect, &got),
              ARCHIVE7Z_OK);
    std::map<std::string, std::string> by;
    for (auto &f : got)
        by[u8(f.folder + f.name)] = f.bytes;
    return by;
}
} // namespace

// The walk lists the headers and stops after the last INF or catalogue: whatever the block layout,
// and wherever the wanted members sit among the payload, none of them is missed.
TEST_F(Archive7zTest, IndexingWalkFindsEveryDriverFileInEveryBlockLayout) {
    std::map<std::string, std::string> want;
    for (int i = 0; i < 12; i++) {
        std::string d = "v" + std::to_string(i) + "/";
        put(d + "a.sys", std::string(5000 + i, char('a' + i)));
        if (i % 3 != 1) {
            put(d + "b.inf", "[Version]\r\n; " + std::to_string(i));
            want["v" + std::to_string(i) + "\\b.inf"] = files[d + "b.inf"];
        }
        if (i % 4 == 0) {
            put(d + "c.cat", "cat " + std::to_string(i));
            want["v" + std::to_string(i) + "\\c.cat"] = files[d + "c.cat"];
        }
        put(d + "z.dll", std::string(3000, char('z' - i)));
    }
    put("zz/last.inf", "the last member"); // after all the payload
    want["zz\\last.inf"] = "the last member";
    const char *layouts[] = {"-ms=on", "-ms=off", "-ms=3f", "-ms=e", "-ms=on -mqs=on", "-ms=on -m0=LZMA"};
    for (const char *&layout : layouts) {
        fs::path archive = pack(std::string("l") + std::to_string(&layout - layouts) + ".7z", layout);
        EXPECT_EQ(walk(archive), want) << layout;
    }
    // Only payload: nothing is read and nothing is wrong.
    fs::remove_all(dir / "src");
    files.clear();
    put("p/a.sys", std::string(100000, 'p'));
    EXPECT_TRUE(walk(pack("payload.7z")).empty());
}

// A member whose name is too long to index is left out with a line naming the archive; the driver
// files after it are still read.
TEST_F(Archive7zTest, OverlongMemberNameIsSkippedAndTheWalkGoesOn) {
    put("a/first.inf", "first");
    put("b/long.inf", "long");
    put("c/last.inf", "last");
    put("c/last.cat", "cat");
    fs::path archive = pack("lib.7z");
    std::string longname;
    for (int i = 0; i < 18; i++)
        longname += std::string(250, char('d' + i % 3)) + "/";
    longname += "long.inf";
    std::string cmd = "7zz rn -bso0 '" + archive.string() + "' b/long.inf '" + longname + "' >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);

    FILE *logf = tmpfile();
    FILE *old_file = g_log.file, *old_console = g_log.console;
    int old_verbose = g_log.verbose;
    g_log.file = g_log.console = logf;
    g_log.verbose = 0x80;
    std::map<std::string, std::string> got = walk(archive);
    g_log.file = old_file;
    g_log.console = old_console;
    g_log.verbose = old_verbose;
    fflush(logf);
    rewind(logf);
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, logf)) > 0;)
        text.append(buf, n);
    fclose(logf);

    std::map<std::string, std::string> want = {
        {"a\\first.inf", "first"}, {"c\\last.inf", "last"}, {"c\\last.cat", "cat"}};
    EXPECT_EQ(got, want);
    EXPECT_NE(text.find("ERROR with lib.7z"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR: mem"), std::string::npos) << text;
}
