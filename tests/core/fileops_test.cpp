#include "core/fileops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/standin.h"

namespace fs = std::filesystem;

namespace {

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/crvn_fileops_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        console_ = tmpfile();
        g_log.console = console_;
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        g_log.console = nullptr;
        fclose(console_);
        standin_unload();
        drive_map_clear();
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string console_text() {
        fflush(console_);
        rewind(console_);
        std::string out;
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, console_)) > 0)
            out.append(buf, n);
        return out;
    }
    fs::path dir_, old_cwd_;
    FILE *console_ = nullptr;
};

TEST_F(FileOpsTest, MkdirRCreatesEveryLevel) {
    mkdir_r(u"logs\\a\\b");
    EXPECT_TRUE(fs::is_directory(dir_ / "logs" / "a" / "b"));
    mkdir_r(u"logs\\a\\b"); // already there
    mkdir_r(u"X:");         // bare drive: left alone
    EXPECT_EQ(console_text(), "");
}

TEST_F(FileOpsTest, MkdirRWithDriveAndLeadingBackslash) {
    drive_map_set('D', dir_.string());
    mkdir_r(u"D:\\x");
    EXPECT_TRUE(fs::is_directory(dir_ / "x"));
    // One leading backslash: rooted at the current drive, the path stays as it is.
    set_current_drive('D');
    mkdir_r(u"\\y\\z");
    set_current_drive('C');
    EXPECT_TRUE(fs::is_directory(dir_ / "y" / "z"));
    EXPECT_FALSE(fs::exists(dir_ / "\\y"));
    // A native path from the Linux side with a program-form tail.
    std::u16string native = u16((dir_ / "n1").string()) + u"\\n2";
    mkdir_r(native.c_str());
    EXPECT_TRUE(fs::is_directory(dir_ / "n1" / "n2"));
}

TEST_F(FileOpsTest, MkdirRReportsAFailedLevel) {
    // A file where a folder should be fails for every user, root included.
    FILE *f = fopen("blocker", "wb");
    fclose(f);
    mkdir_r(u"blocker\\a\\b");
    EXPECT_EQ(console_text(), "ERROR in mkdir_r(): failed _wmkdir(blocker\\a,20). Write protected?\n");
    if (geteuid() == 0)
        return;
    fs::create_directory(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    mkdir_r(u"ro\\a\\b");
    EXPECT_NE(console_text().find("failed _wmkdir(ro\\a,13)"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "a"));
}

TEST_F(FileOpsTest, CanWriteFileOpensRelativePaths) {
    {
        FILE *f = fopen("data.txt", "wb");
        fputs("content", f);
        fclose(f);
    }
    EXPECT_TRUE(canWriteFile(u"data.txt", u"wt"));
    EXPECT_EQ(fs::file_size(dir_ / "data.txt"), 0u); // "wt" empties it
    EXPECT_FALSE(canWriteFile(u"missing\\f.txt", u"wt"));
    EXPECT_EQ(console_text(), "Error: canWriteFile : _wfopen failed: missing\\f.txt\n");
}

// The stand-in's drive table with a read-only R: and a writable W:; Q: is not in it.
void use_drives(const std::string &folder) {
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    auto &drives = standin_system().drives;
    std::erase_if(
        drives, [](const StandinDrive &d) { return d.letter == 'R' || d.letter == 'W' || d.letter == 'Q'; });
    StandinDrive r;
    r.letter = 'R';
    r.folder = folder;
    r.readonly = true;
    StandinDrive w = r;
    w.letter = 'W';
    w.readonly = false;
    drives.push_back(r);
    drives.push_back(w);
}

TEST_F(FileOpsTest, DriveLetterPathsAskTheVolume) {
    use_drives(dir_.string());
    drive_map_set('R', dir_.string());
    FILE *f = fopen("keep.txt", "wb");
    fputs("x", f);
    fclose(f);
    EXPECT_FALSE(canWriteFile(u"R:\\keep.txt", u"wt"));
    EXPECT_EQ(fs::file_size(dir_ / "keep.txt"), 1u); // not touched
    EXPECT_FALSE(canWriteDirectory(u"R:\\sub"));
    drive_map_set('W', dir_.string());
    EXPECT_TRUE(canWriteFile(u"W:\\nothing\\here.txt", u"wt")); // only the volume answers
    EXPECT_TRUE(canWriteFile(u"Q:\\x.txt", u"wt"));
    EXPECT_EQ(console_text(), "Error: canWriteFile : GetVolumeInformation(1) failed with error 3\n"
                              "Error: Path not found: Q:\\x.txt\n");
}

TEST_F(FileOpsTest, CanWriteDirectoryCreatesAndProbes) {
    EXPECT_TRUE(canWriteDirectory(u"out\\deep"));
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "deep"));
    EXPECT_TRUE(fs::is_empty(dir_ / "out" / "deep")); // probe removed
    FILE *f = fopen("out/file", "wb");
    fclose(f);
    EXPECT_FALSE(canWriteDirectory(u"out\\file\\sub"));
    if (geteuid() != 0) {
        fs::permissions(dir_ / "out", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(canWriteDirectory(u"out"));
        fs::permissions(dir_ / "out", fs::perms::owner_all);
    }
}

TEST_F(FileOpsTest, ExistenceAndRemoval) {
    create_directory(u"d");
    EXPECT_TRUE(is_directory(u"d"));
    EXPECT_TRUE(file_exists(u"d"));
    EXPECT_FALSE(is_directory(u"nope"));
    FILE *f = fopen("d/f.bin", "wb");
    fclose(f);
    EXPECT_TRUE(file_exists(u"d\\f.bin"));
    EXPECT_FALSE(is_directory(u"d\\f.bin"));
    remove_file(u"d\\f.bin");
    EXPECT_FALSE(file_exists(u"d\\f.bin"));
    EXPECT_FALSE(file_exists(u""));
}

} // namespace
