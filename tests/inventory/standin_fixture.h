#pragma once
// Builds a stand-in Windows system in a temporary folder: registry.reg, system.ini and the files of
// drive C (the Windows folder with its INF folder and catalogue store).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/standin.h"

class StandinFixture {
public:
    explicit StandinFixture(const std::string &name) {
        root_ = std::filesystem::temp_directory_path() / ("crvn_inventory_" + name);
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~StandinFixture() {
        standin_clear_faults();
        standin_unload();
        std::filesystem::remove_all(root_);
    }
    StandinFixture(const StandinFixture &) = delete;
    StandinFixture &operator=(const StandinFixture &) = delete;

    // Registry text below "Windows Registry Editor Version 5.00".
    void reg(const std::string &text) { reg_ += text; }
    void key(const std::string &path) { reg_ += "\n[" + path + "]\n"; }
    void sz(const std::string &name, const std::string &value) {
        std::string v;
        for (char c : value) {
            if (c == '\\' || c == '"')
                v += '\\';
            v += c;
        }
        reg_ += "\"" + name + "\"=\"" + v + "\"\n";
    }
    void dword(const std::string &name, uint32_t value) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", value);
        reg_ += "\"" + name + "\"=dword:" + buf + "\n";
    }
    void multi_sz(const std::string &name, const std::vector<std::string> &texts) {
        std::vector<uint8_t> bytes;
        for (const std::string &t : texts) {
            for (char c : t) {
                bytes.push_back(uint8_t(c));
                bytes.push_back(0);
            }
            bytes.push_back(0);
            bytes.push_back(0);
        }
        bytes.push_back(0);
        bytes.push_back(0);
        hex(name, "hex(7)", bytes);
    }
    void binary(const std::string &name, const std::vector<uint8_t> &bytes) { hex(name, "hex", bytes); }

    void ini(const std::string &text) { ini_ += text; }
    // A file below the stand-in's drive C (path with "/").
    void file(const std::string &path, const std::string &bytes) {
        std::filesystem::path p = root_ / "C" / path;
        std::filesystem::create_directories(p.parent_path());
        FILE *f = std::fopen(p.string().c_str(), "wb");
        if (!f)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Writes the folder and loads it as the stand-in system.
    bool load() {
        write("registry.reg", "Windows Registry Editor Version 5.00\n" + reg_);
        write("system.ini", "[Drives]\nC=folder=C\n" + ini_);
        std::filesystem::create_directories(root_ / "C" / "Windows" / "inf");
        return standin_load_folder(root_.string());
    }

    std::filesystem::path root() const { return root_; }

private:
    void hex(const std::string &name, const char *kind, const std::vector<uint8_t> &bytes) {
        std::string line = "\"" + name + "\"=" + kind + ":";
        char buf[4];
        for (size_t i = 0; i < bytes.size(); i++) {
            std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
            line += buf;
            if (i + 1 < bytes.size())
                line += ",";
        }
        reg_ += line + "\n";
    }
    void write(const char *name, const std::string &text) {
        FILE *f = std::fopen((root_ / name).string().c_str(), "wb");
        if (!f)
            return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    std::filesystem::path root_;
    std::string reg_;
    std::string ini_;
};
