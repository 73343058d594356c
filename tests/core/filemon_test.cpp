// The folder monitor on inotify: what is passed on, when, and with which names.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/filemon.h"
#include "core/text.h"
#include "core_test_util.h"

namespace {

std::vector<std::pair<std::u16string, int>> calls;

void record(const char16_t *name, int action) {
    calls.emplace_back(name, action);
}

// Lets pending notifications arrive and runs their callbacks.
int pump() {
    int n = 0;
    for (int i = 0; i < 5; i++)
        n += filemon_wait(20);
    return n;
}

bool called(const std::u16string &name, int action) {
    for (auto &c : calls)
        if (c.first == name && c.second == action)
            return true;
    return false;
}

class FilemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        filemon_paused = 0;
        std::filesystem::create_directory("w");
    }
    void TearDown() override { filemon_paused = 0; }
    TempCwd cwd_;
};

TEST_F(FilemonTest, FileIsPassedOnOnlyWhenItsWriterHasClosedIt) {
    std::unique_ptr<Filemon> m(create_filemon(u"w", false, record));
    ASSERT_TRUE(m->active());
    LogCapture cap;
    FILE *f = fopen("w/a.7z", "wb");
    fputs("data", f);
    fflush(f);
    pump();
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(cap.text().find("  - a(1)"), std::string::npos);
    EXPECT_NE(cap.text().find("changed'w\\a.7z'"), std::string::npos);
    fclose(f);
    pump();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(called(u"a.7z", 3));
    EXPECT_NE(cap.text().find("  + a(3),m(2),err(00),size(        4)"), std::string::npos);
}

TEST_F(FilemonTest, DeleteAndRenameArePassedOn) {
    write_all("w/old.txt", "x");
    std::unique_ptr<Filemon> m(create_filemon(u"w", false, record));
    std::filesystem::rename("w/old.txt", "w/new.txt");
    pump();
    EXPECT_TRUE(called(u"new.txt", 5));
    EXPECT_FALSE(called(u"old.txt", 4));
    std::filesystem::remove("w/new.txt");
    pump();
    EXPECT_TRUE(called(u"new.txt", 2));
}

TEST_F(FilemonTest, SubtreeNamesAreRelativeWithBackslashAndNewFoldersAreWatched) {
    std::filesystem::create_directories("w/a/b");
    std::unique_ptr<Filemon> m(create_filemon(u"w", true, record));
    write_all("w/a/b/deep.7z", "1");
    pump();
    EXPECT_TRUE(called(u"a\\b\\deep.7z", 3));
    std::filesystem::create_directories("w/new/inner");
    pump();
    write_all("w/new/inner/late.7z", "2");
    pump();
    EXPECT_TRUE(called(u"new\\inner\\late.7z", 3));
    // A folder moved in with files already inside: the files are reported as added.
    std::filesystem::create_directories("outside/pack");
    write_all("outside/pack/moved.7z", "3");
    std::filesystem::rename("outside/pack", "w/pack");
    pump();
    EXPECT_TRUE(called(u"pack\\moved.7z", 1));
}

TEST_F(FilemonTest, WithoutSubtreeSubfoldersAreNotWatched) {
    std::filesystem::create_directories("w/sub");
    std::unique_ptr<Filemon> m(create_filemon(u"w", false, record));
    write_all("w/sub/x.7z", "1");
    pump();
    EXPECT_TRUE(calls.empty());
}

TEST_F(FilemonTest, PausedDropsEverythingSilentlyAndStaysArmed) {
    std::unique_ptr<Filemon> m(create_filemon(u"w", false, record));
    filemon_paused = 1;
    LogCapture cap;
    write_all("w/p.7z", "1");
    pump();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cap.text().find("changed"), std::string::npos);
    filemon_paused = 0;
    write_all("w/q.7z", "1");
    pump();
    EXPECT_TRUE(called(u"q.7z", 3));
    EXPECT_FALSE(called(u"p.7z", 3));
}

TEST_F(FilemonTest, MissingFolderGivesInertMonitor) {
    std::unique_ptr<Filemon> m(create_filemon(u"nothere", true, record));
    EXPECT_FALSE(m->active());
    EXPECT_EQ(pump(), 0);
    m.reset();
}

TEST_F(FilemonTest, CallbacksRunOnlyOnTheCreatingThread) {
    std::unique_ptr<Filemon> m(create_filemon(u"w", false, record));
    write_all("w/t.7z", "1");
    int other = -1;
    std::thread([&] { other = filemon_wait(50); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(calls.empty());
    pump();
    EXPECT_TRUE(called(u"t.7z", 3));
}

Filemon *self_deleting = nullptr;
TEST_F(FilemonTest, CallbackMayDeleteItsMonitor) {
    self_deleting = create_filemon(u"w", false, [](const char16_t *, int) {
        calls.emplace_back(u"deleted", 0);
        delete self_deleting;
        self_deleting = nullptr;
    });
    write_all("w/a.7z", "1");
    write_all("w/b.7z", "1");
    pump();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(self_deleting, nullptr);
}

} // namespace

namespace {

TEST(FilemonOwner, MonitorDeletedOnAnotherThreadIsForgotten) {
    TempCwd cwd;
    std::filesystem::create_directory("w");
    calls.clear();
    Filemon *m = create_filemon(u"w", false, record);
    std::thread([m] { delete m; }).join();
    write_all("w/x.7z", "1");
    EXPECT_EQ(filemon_wait(20), 0);
    EXPECT_TRUE(calls.empty());
}

} // namespace
