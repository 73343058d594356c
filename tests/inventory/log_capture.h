#pragma once
// Captures what the log writes (file lines and console copies) during a test.
#include <cstdio>
#include <string>

#include "core/log.h"

class LogCapture {
public:
    explicit LogCapture(int verbose = 0x1FFF) {
        saved_ = g_log;
        file_ = std::tmpfile();
        console_ = std::tmpfile();
        g_log.file = file_;
        g_log.console = console_;
        g_log.echo = 0;
        g_log.verbose = verbose;
    }
    ~LogCapture() {
        g_log.file = saved_.file;
        g_log.console = saved_.console;
        g_log.echo = saved_.echo;
        g_log.verbose = saved_.verbose;
        if (file_)
            std::fclose(file_);
        if (console_)
            std::fclose(console_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const {
        std::string out;
        if (!file_)
            return out;
        std::fflush(file_);
        long end = std::ftell(file_);
        std::rewind(file_);
        out.resize(size_t(end));
        if (end > 0)
            out.resize(std::fread(out.data(), 1, out.size(), file_));
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    bool has(const std::string &s) const { return text().find(s) != std::string::npos; }
    size_t count(const std::string &s) const {
        std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1))
            n++;
        return n;
    }

private:
    Log saved_;
    FILE *file_ = nullptr;
    FILE *console_ = nullptr; // the copies of error and debug lines, not looked at
};
