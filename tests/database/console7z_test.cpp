#include "database/console7z.h"

#include "platform/fs.h"
#include "tests/database/source_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_total_calls{0};
std::atomic<uint64_t> g_total{0};
std::vector<uint64_t> g_completed;
bool g_abort = false;

// Records what the extraction reports; stops it when g_abort is set.
struct RecordingProgress : ExtractProgress {
    void set_total(uint64_t total) override {
        g_total_calls++;
        g_total = total;
    }
    int32_t set_completed(uint64_t completed) override {
        g_completed.push_back(completed);
        return g_abort ? E_ABORT_7Z : S_OK_7Z;
    }
};

class Console7z : public SourceTreeTest {
protected:
    void SetUp() override {
        SourceTreeTest::SetUp();
        g_total_calls = 0;
        g_total = 0;
        g_completed.clear();
        g_abort = false;
    }
    RecordingProgress progress;
    void put(const std::string &rel, const std::string &text) { put_file(rel, text); }
    // Packs src/ solid with 7zz; returns the archive in the program's path form.
    std::u16string pack(const std::string &name, const std::string &extra = "") {
        return program_path(pack_tree(name, "-ms=on " + extra).string());
    }
    std::u16string ppath(const std::string &rel) { return program_path((dir / rel).string()); }
};

} // namespace

TEST(Console7zSplit, FollowsSevenZipQuotingRules) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"app x -y", {u"app", u"x", u"-y"}},
        {u"  app\t x  ", {u"app", u"x"}},
        // A backslash before a quote is a plain character: folder filters end with "\".
        {u"app x \"a b\\c\\\" \"d\\\"", {u"app", u"x", u"a b\\c\\", u"d\\"}},
        {u"app -o\"C:\\my dir\" x", {u"app", u"-oC:\\my dir", u"x"}},
        {u"app \"\" x", {u"app", u"x"}},
        {u"a\"b c\"d e", {u"ab cd", u"e"}},
        {u"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split_7z_cmdline(c.line), c.words);
}

TEST(Console7zSplit, MapsPathsAndFiltersToTheNativeForm) {
    auto argv = console7z_argv({u"x", u"-y", u"\\tmp\\lib\\DP_X.7z", u"-o\\tmp\\out", u"Intel\\Host\\",
                                u"-ir!a\\b.inf", u"-x!c\\*"});
    std::vector<std::string> want = {"x",          "-bsp2",       "-bse1",       "-y",    "/tmp/lib/DP_X.7z",
                                     "-o/tmp/out", "Intel/Host/", "-ir!a/b.inf", "-x!c/*"};
    EXPECT_EQ(argv, want);
    // Adding takes disk paths after the archive name.
    auto add = console7z_argv({u"a", u"\\tmp\\o.7z", u"\\tmp\\in dir\\f"});
    EXPECT_EQ(add.back(), "/tmp/in dir/f");
    EXPECT_TRUE(console7z_argv({}).empty());
}

TEST_F(Console7z, ExtractsTwoFoldersOfOneArchiveWithProgress) {
    put("Intel/HostBridge/hostbrg.inf", "[Version]\r\n");
    put("Intel/HostBridge/hostbrg.sys", std::string(5000, 'x'));
    put("Generic/Acpi/acpidev.inf", "[Version]\r\n");
    put("Other/skip.inf", "[Version]\r\n");
    std::u16string archive = pack("lib.7z");
    std::u16string line = u"app x -y \"" + archive + u"\" -o\"" + ppath("out") +
                          u"\" \"Intel\\HostBridge\\\" \"Generic\\Acpi\\\"";
    int rc = console7z_main_cmdline(line.c_str(), &progress);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(dir / "out/Intel/HostBridge/hostbrg.inf"));
    EXPECT_EQ(fs::file_size(dir / "out/Intel/HostBridge/hostbrg.sys"), 5000u);
    EXPECT_TRUE(fs::exists(dir / "out/Generic/Acpi/acpidev.inf"));
    EXPECT_FALSE(fs::exists(dir / "out/Other"));
    EXPECT_EQ(g_total_calls, 1);
    EXPECT_EQ(g_total, 100u);
    for (size_t i = 1; i < g_completed.size(); i++)
        EXPECT_LE(g_completed[i - 1], g_completed[i]);
    for (auto v : g_completed)
        EXPECT_LE(v, 100u);
}

TEST_F(Console7z, ExitCodesOfTheFrontEndPassThrough) {
    put("a.inf", "x");
    std::u16string archive = pack("a.7z");
    std::ofstream(dir / "broken.7z", std::ios::binary) << "7z but not really";
    struct Case {
        std::u16string line;
        int rc;
    } cases[] = {
        {u"app t \"" + archive + u"\"", 0},
        {u"app t \"" + ppath("broken.7z") + u"\"", 2},
        {u"app t \"" + ppath("missing.7z") + u"\"", 2},
        {u"app x -badswitch \"" + archive + u"\"", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(console7z_main_cmdline(c.line.c_str(), &progress), c.rc);
}

TEST_F(Console7z, AbortFromTheCompletedHookStopsTheChild) {
    // Enough data that the extraction is still running when the stop arrives.
    std::string big(48 << 20, 'a');
    std::mt19937 rng(5);
    for (auto &c : big)
        c = char('a' + rng() % 16);
    put("Big/big.bin", big);
    std::u16string archive = pack("big.7z", "-mx1");
    g_abort = true;
    std::u16string line = u"app x -y \"" + archive + u"\" -o\"" + ppath("out") + u"\"";
    EXPECT_EQ(console7z_main_cmdline(line.c_str(), &progress), 255);
    ASSERT_FALSE(g_completed.empty());
    EXPECT_EQ(g_completed.size(), 1u); // asked once, then the child is ended
}

TEST(Console7zAnchors, StayCallable) {
    init_7zip();
    init_7zip();
    void *p = indexer_alloc(16);
    EXPECT_NE(p, nullptr);
    indexer_free(p);
    EXPECT_EQ(indexer_alloc(0), nullptr);
    indexer_free(nullptr);
}

// A stand-in 7zz that would run for half a minute: only a SIGINT the child can take ends it sooner,
// whatever the caller's own signal mask.
TEST_F(Console7z, StopWorksEvenWhenTheCallerBlocksSigint) {
    fs::create_directories(dir / "bin");
    {
        std::ofstream script(dir / "bin" / "7zz");
        script << "#!/bin/sh\nexec sleep 30\n";
    }
    fs::permissions(dir / "bin" / "7zz", fs::perms::owner_all);
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
    g_abort = true;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    auto start = std::chrono::steady_clock::now();
    int code = console7z_main_cmdline(u"app x -y \"a.7z\"", &progress);
    auto took = std::chrono::steady_clock::now() - start;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(code, 255);
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(Console7z, ArchiverModeAddsFilesGivenInTheProgramsPathForm) {
    put("in dir/a.inf", "[Version]\r\n");
    std::u16string line =
        u"7za.exe a -bso0 \"" + ppath("made.7z") + u"\" \"" + ppath("src\\in dir\\a.inf") + u"\"";
    EXPECT_EQ(console7z_main_cmdline(line.c_str(), &progress), 0);
    ASSERT_TRUE(fs::exists(dir / "made.7z"));
    std::u16string test = u"7za.exe t \"" + ppath("made.7z") + u"\" a.inf";
    EXPECT_EQ(console7z_main_cmdline(test.c_str(), &progress), 0);
}
