// System utilities: listings, sizes, paths, the program folder, resources.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "core/help.h"
#include "core/resources.h"
#include "core/system.h"
#include "core/text.h"
#include "core_test_util.h"
#include "platform/fs.h"

namespace {

TEST(Wildcard, WindowsRules) {
    struct Case {
        const char16_t *pattern;
        const char16_t *name;
        bool match;
    } cases[] = {
        {u"*.*", u"noext", true},
        {u"*.*", u"a.b.c", true},
        {u"*", u"x", true},
        {u"*.7z", u"DP_LAN.7z", true},
        {u"*.7Z", u"dp_lan.7z", true},
        {u"*.7z", u"a.7z.part", false},
        {u"CRVN_R*.exe", u"CRVN_R830.exe", true},
        {u"CRVN_R*.exe", u"CRVN_x64_R831.exe", false},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"*.txt", u"a.txt.bak", false},
        {u"a*", u"A", true},
        {u"*.", u"noext", true},
        {u"a.*", u"a", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << utf8(c.pattern) << " " << utf8(c.name);
}

TEST(Listing, MasksSizesAndFolders) {
    TempCwd cwd;
    std::filesystem::create_directories("d/sub/deeper");
    write_all("d/a.7z", "12345");
    write_all("d/b.7z", "123");
    write_all("d/c.txt", "1");
    write_all("d/sub/x.bin", std::string(1000, 'x'));
    write_all("d/sub/deeper/y.bin", std::string(24, 'y'));
    EXPECT_EQ(list_files(u"d\\*.7z").size(), 2u);
    EXPECT_EQ(list_files(u"d\\*.*").size(), 4u); // no "." or ".."
    EXPECT_EQ(System::files_size(u"d\\*.7z"), 8u);
    EXPECT_EQ(System::folder_size(u"d"), 1033u);
    EXPECT_EQ(System::folder_size(u"d\\"), 1033u);
    std::filesystem::create_directory("empty");
    EXPECT_EQ(System::folder_size(u"empty"), 0u);
    EXPECT_TRUE(System::file_exists_mask(u"d\\*.7z"));
    EXPECT_FALSE(System::file_exists_mask(u"d\\s*")); // only a folder matches
    EXPECT_FALSE(System::file_exists_mask(u"nothere\\*.*"));
    EXPECT_TRUE(System::file_exists_mask(u"d\\c.txt"));
}

TEST(Paths, DriveNumberFileSpecAndExpandPath) {
    EXPECT_EQ(System::drive_number(u"C:\\x"), 2);
    EXPECT_EQ(System::drive_number(u"a:"), 0);
    EXPECT_EQ(System::drive_number(u"\\x"), -1);
    EXPECT_EQ(System::drive_number(u"1:"), -1);
    struct {
        const char16_t *in;
        const char16_t *out;
    } specs[] = {
        {u"C:\\dir\\file.txt", u"C:\\dir"},
        {u"C:\\file.txt", u"C:\\"},
        {u"\\file", u"\\"},
        {u"file", u""},
        {u"a\\b\\", u"a\\b"},
        {u"C:", u"C:"},
    };
    for (const auto &s : specs) {
        char16_t buf[64];
        str16_copy(buf, 64, s.in);
        System::remove_file_spec(buf);
        EXPECT_EQ(std::u16string(buf), std::u16string(s.out)) << utf8(s.in);
    }
    setenv("CRVN_TEST_DIR", "/srv/x", 1);
    char16_t q[64];
    str16_copy(q, 64, u"\"%crvn_test_dir%\\y\"");
    EXPECT_EQ(System::expand_path(q), u"/srv/x\\y");
    EXPECT_EQ(std::u16string(q), u"%crvn_test_dir%\\y"); // the argument lost its quotes
    str16_copy(q, 64, u"\"\"");
    EXPECT_EQ(System::expand_path(q), u"");
    unsetenv("CRVN_TEST_DIR");
}

TEST(ByteSize, ShortFormAsTheShellGivesIt) {
    struct {
        uint64_t n;
        const char16_t *text;
    } cases[] = {
        {0, u"0 bytes"},          {1023, u"1023 bytes"},       {1024, u"1.00 KB"},  {1536, u"1.50 KB"},
        {2047, u"1.99 KB"},       {10240, u"10.0 KB"},         {102400, u"100 KB"}, {1572864, u"1.50 MB"},
        {5ull << 30, u"5.00 GB"}, {1100ull << 40, u"1.07 PB"},
    };
    for (const auto &c : cases) {
        char16_t buf[64];
        System::format_byte_size(c.n, buf, 64);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.text)) << c.n;
    }
}

TEST(ProgramDir, ReleaseNumbersFromTheProgramFolder) {
    std::u16string dir = System::get_program_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), u'\\');
    std::string native = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(System::latest_release_number(32), 828);
    EXPECT_EQ(System::latest_release_number(16), 0);
    write_all(native + "/CRVN_R830.exe", "");
    write_all(native + "/CRVN_R829.exe", "");
    write_all(native + "/CRVN_x64_R831.exe", "");
    int r32 = System::latest_release_number(32);
    int r64 = System::latest_release_number(64);
    std::filesystem::remove(native + "/CRVN_R830.exe");
    std::filesystem::remove(native + "/CRVN_R829.exe");
    std::filesystem::remove(native + "/CRVN_x64_R831.exe");
    EXPECT_EQ(r32, 830);
    EXPECT_EQ(r64, 831);
}

TEST(Resources, HelpTextIsEmbeddedWithCrLf) {
    const void *data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(System::get_resource(RESOURCE_HELP, &data, &size));
    std::string t(static_cast<const char *>(data), size);
    EXPECT_NE(t.find("Example: CRVN.exe -7z x DP_TV_Beholder_14020.7z\r\n"), std::string::npos);
    EXPECT_NE(t.find("0x80000001 - Successfully installed(reboot required)."), std::string::npos);
    EXPECT_EQ(t.find("\n\n"), std::string::npos); // every line end is CR LF
    for (const char *group : {"Task-oriented", "crv.cfg", "Torrent", "Emulation", "Autoinstall", "Debug"})
        EXPECT_NE(t.find(group), std::string::npos) << group;
    EXPECT_EQ(cmdline_help_text(), t);
}

TEST(Resources, MissingResourceIsLogged) {
    LogCapture cap;
    const void *data = &cap;
    size_t size = 5;
    EXPECT_FALSE(System::get_resource(999, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(cap.text().find("ERROR in get_resource(): failed FindResource(999)"), std::string::npos);
}

TEST(Folders, RemoveFolderTreeTakesEverything) {
    TempCwd cwd;
    std::filesystem::create_directories("t/a/b");
    write_all("t/a/b/f", "x");
    EXPECT_TRUE(System::remove_folder_tree(u"t"));
    EXPECT_FALSE(std::filesystem::exists("t"));
    // Roots are refused, whichever way they are written.
    drive_map_set('C', cwd.path());
    write_all("keep.txt", "x");
    LogCapture cap;
    for (const char16_t *root : {u"\\", u"C:", u"C:\\", u"/", u"C:\\..\\..", u"\\\\"})
        EXPECT_FALSE(System::remove_folder_tree(root)) << utf8(root);
    drive_map_clear();
    EXPECT_TRUE(std::filesystem::exists("keep.txt"));
    EXPECT_NE(cap.text().find("refusing to delete the root"), std::string::npos);
}

} // namespace

namespace {

TEST(LanguageGroups, AnsweredByTheStandIn) {
    StandinFolder standin;
    ASSERT_TRUE(standin.loaded());
    EXPECT_TRUE(System::is_language_group_installed(1));
    EXPECT_FALSE(System::is_language_group_installed(999));
}

} // namespace
