#pragma once
// A stand-in system with a system disk, a second fixed disk, a removable stick, a DVD drive, a
// network drive and a card reader without a card, each mapped to a temporary folder, and a small
// library in the current folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "core/fileops.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/drives.h"
#include "platform/env.h"
#include "platform/standin.h"
#include "ui/lang_keys.h"
#include "usbwizard/wizard.h"
#include "winsys/desktop.h"

namespace wiztest {

namespace fs = std::filesystem;

inline void put(const fs::path &p, size_t size, char fill = 'x') {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

inline std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Records the dialog's calls; cancel_after makes it answer "cancelled" from that many questions on.
struct RecordingProgress : UsbProgress {
    struct Log {
        std::u16string title, line1;
        std::vector<std::u16string> line2;
        std::vector<std::pair<uint64_t, uint64_t>> bars;
        DWORD flags = 0;
        int starts = 0, stops = 0, asks = 0;
        int cancel_after = -1;
    };
    explicit RecordingProgress(Log *l) : log(l) {}
    bool start(HWND, DWORD flags) override {
        log->flags = flags;
        log->starts++;
        return true;
    }
    void stop() override { log->stops++; }
    void setTitle(const std::u16string &t) override { log->title = t; }
    void setLine(int line, const std::u16string &t) override {
        if (line == 1)
            log->line1 = t;
        else
            log->line2.push_back(t);
    }
    void setProgress(uint64_t d, uint64_t t) override { log->bars.emplace_back(d, t); }
    bool cancelled() override { return log->cancel_after >= 0 && log->asks++ >= log->cancel_after; }
    Log *log;
};

struct NullHost : UsbCopyHost {
    Collection *col = nullptr;
    std::u16string pack; // hasPack answers yes for names containing it
    std::u16string temp;
    Collection *collection() override { return col; }
    bool hasPack(const char16_t *text) override {
        return !pack.empty() && std::u16string(text).find(pack) != std::u16string::npos;
    }
    std::u16string languagePath() override { return u""; }
    std::u16string themePath(const char16_t *) override { return u""; }
    std::u16string langId() override { return u""; }
    std::u16string tempFolder() override { return temp; }
    int releaseNumber() override { return 900; }
    void busy(bool) override {}
    void showFigures(HWND, const std::u16string &, const std::u16string &, const std::u16string &) override {}
};

class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "crvn-usbwiz-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        base = mkdtemp(buf.data());
        sys = base / "sys";
        for (const char *d : {"C", "D", "E", "F", "G", "H", "I"})
            fs::create_directories(sys / d);
        std::ofstream(sys / "system.ini")
            << "[Drives]\nC=type=fixed; folder=C\nD=type=fixed; label=DATA; folder=D; total=2097152; "
               "free=1048576\n"
               "E=type=removable; label=STICK; folder=E; total=8003584000; free=7760052224\n"
               "F=type=cdrom; folder=F\nG=type=remote; label=NET; folder=G; total=1048576; free=0\n"
               "H=type=removable; folder=H; ready=0\nI=type=removable; label=LOCKED; folder=I; "
               "readonly=1\n[Environment]\nSystemDrive=C:\n";
        std::ofstream(sys / "registry.reg") << "Windows Registry Editor Version 5.00\r\n";
        ASSERT_TRUE(standin_load_folder(sys.string())) << standin_system().load_error;
        work = base / "work";
        fs::create_directories(work);
        fs::current_path(work);
        g_settings.reset_defaults();
        set_desktop(&desk);
        for (auto &[k, t] : texts())
            lang_vars[k].set_text(t, VaultVar::TYPE_TEXT);
        set_usb_progress_factory([this] { return std::make_unique<RecordingProgress>(&plog); });
        wiz = std::make_unique<UsbWizard>(&host);
        wiz->targetDrive = 'E';
        wiz->retryWaitMs = 0;
        g_usb_wizard = wiz.get();
    }
    void TearDown() override {
        g_usb_wizard = nullptr;
        wiz.reset();
        set_usb_progress_factory(nullptr);
        set_desktop(nullptr);
        for (auto &kt : texts())
            lang_vars[kt.first].clear();
        fs::current_path(old_cwd);
        standin_unload();
        g_settings.reset_defaults();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static std::vector<std::pair<int, const char16_t *>> texts() {
        return {{STR_USBWIZ_PROGR_TITLE, u"Creating USB Drive"},
                {STR_USBWIZ_PROGR_COPYING, u"Copying files"},
                {STR_USBWIZ_PAGE2_DELCONF, u"Clear Removable Drive"},
                {STR_USBWIZ_PROGR_DELETING, u"Deleting files from removable drive"}};
    }
    // Adds an entry without the copy list's checks (as a recompute would).
    void entry(const std::string &src, size_t size, const std::u16string &dst) {
        if (size != size_t(-1))
            put(work / src, size);
        wiz->sources.push_back(u16(src));
        wiz->destinations.push_back(dst);
        wiz->bytesRequired += int64_t(size == size_t(-1) ? 0 : size);
    }
    std::vector<std::string> files_under(const fs::path &p) {
        std::vector<std::string> out;
        for (auto &e : fs::recursive_directory_iterator(p))
            out.push_back(fs::relative(e.path(), p).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path base, sys, work, old_cwd;
    FakeDesktop desk;
    NullHost host;
    RecordingProgress::Log plog;
    std::unique_ptr<UsbWizard> wiz;
};

} // namespace wiztest
