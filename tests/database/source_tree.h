#pragma once
// A test fixture with a fresh folder of its own, a "src" tree to fill and 7zz to pack it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class SourceTreeTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("crvn_tree_" + std::to_string(getpid()) + "_" + t->test_suite_name() + "_" + t->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "src");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // src/rel with text, its folders made as needed.
    void put_file(const std::string &rel, const std::string &text) {
        std::filesystem::path p = dir / "src" / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The src tree packed by 7zz with options into dir/name.
    std::filesystem::path pack_tree(const std::string &name, const std::string &options) {
        std::string cmd = "cd '" + (dir / "src").string() + "' && 7zz a -bso0 -bsp0 " + options + " '" +
                          (dir / name).string() + "' . >/dev/null";
        EXPECT_EQ(system(cmd.c_str()), 0) << options;
        return dir / name;
    }
};
