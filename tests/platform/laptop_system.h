#pragma once
// The laptop fixture system loaded from a private copy, with the stand-in forgotten afterwards.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/standin.h"
#include "standin_fixture.h"

namespace standin_test {

class LaptopSystem : public ::testing::Test {
protected:
    void SetUp() override {
        folder = copy_fixture(tmp, "laptop");
        standin_clear_faults();
        ASSERT_TRUE(standin_load_folder(folder)) << standin_system().load_error;
    }
    void TearDown() override {
        standin_clear_faults();
        standin_unload();
        drive_map_clear();
    }
    // Adds lines to system.ini and loads the system again.
    void add_ini(const std::string &text) {
        std::string ini = read_file_text(folder + "/system.ini");
        write_file(folder + "/system.ini", ini + "\n" + text + "\n");
        ASSERT_TRUE(standin_load_folder(folder));
    }
    TempDir tmp;
    std::string folder;
};

} // namespace standin_test
