#pragma once
// Helpers of the stand-in tests: temporary folders, the fixture systems of tests/data/standin, and
// fake /sys trees.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/standin.h"

namespace standin_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "crvn-standin-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        path_ = mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline std::string data_dir() {
    return std::string(CRVN_SOURCE_DIR) + "/tests/data/standin";
}

// A copy of a fixture system, so that the tests may write into it.
inline std::string copy_fixture(const TempDir &tmp, const std::string &name) {
    std::string dst = tmp / name;
    fs::copy(data_dir() + "/" + name, dst, fs::copy_options::recursive);
    return dst;
}

inline void write_file(const std::string &path, const std::string &data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << data;
}

inline std::string read_file_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A fake sysfs: devices live under devices/, the bus and class folders hold links to them, as in /sys.
class FakeSys {
public:
    explicit FakeSys(const std::string &root) : root_(root) { fs::create_directories(root); }
    const std::string &root() const { return root_; }
    // Writes attribute files of a device folder (relative to devices/).
    void device(const std::string &rel, const std::vector<std::pair<std::string, std::string>> &attrs) {
        std::string dir = root_ + "/devices/" + rel;
        fs::create_directories(dir);
        for (auto &[k, v] : attrs)
            write_file(dir + "/" + k, v + "\n");
    }
    void raw(const std::string &rel, const std::string &data) { write_file(root_ + "/devices/" + rel, data); }
    // bus/<bus>/devices/<name> -> devices/<rel>
    void link(const std::string &bus_dir, const std::string &name, const std::string &rel) {
        fs::create_directories(root_ + "/" + bus_dir);
        fs::create_symlink(root_ + "/devices/" + rel, root_ + "/" + bus_dir + "/" + name);
    }
    // A "driver" link: the device is bound.
    void bind(const std::string &rel) {
        fs::create_directories(root_ + "/bus/drivers/any");
        fs::create_symlink(root_ + "/bus/drivers/any", root_ + "/devices/" + rel + "/driver");
    }

private:
    std::string root_;
};

// An EDID block with the given PnP letters, product code and image size in centimetres.
inline std::string edid_block(const char *letters, unsigned product, int width_cm, int height_cm) {
    std::string e(128, '\0');
    const unsigned char header[8] = {0, 255, 255, 255, 255, 255, 255, 0};
    for (int i = 0; i < 8; i++)
        e[i] = char(header[i]);
    unsigned m = ((letters[0] - 'A' + 1) << 10) | ((letters[1] - 'A' + 1) << 5) | (letters[2] - 'A' + 1);
    e[8] = char(m >> 8);
    e[9] = char(m & 0xFF);
    e[10] = char(product & 0xFF);
    e[11] = char(product >> 8);
    e[21] = char(width_cm);
    e[22] = char(height_cm);
    return e;
}

} // namespace standin_test
