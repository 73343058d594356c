// System Restore through SrClient, the action log and the system actions of the menus.
#include <gtest/gtest.h>

#include <cstring>

#include "laptop_system.h"
#include "platform/actions.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/srclient.h"

using namespace standin_test;

namespace {

const char16_t *kRestore = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
using SetRestorePoint = BOOL (*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

void set_frequency(long v) {
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRestore, 0, KEY_WRITE | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    if (v < 0) {
        RegDeleteValueW(k, u"SystemRestorePointCreationFrequency");
    } else {
        DWORD d = DWORD(v);
        RegSetValueExW(k, u"SystemRestorePointCreationFrequency", 0, REG_DWORD, (const BYTE *)&d, 4);
    }
    RegCloseKey(k);
}

// The program's restore-point call: SrClient loaded, the function looked up and called.
BOOL make_point(STATEMGRSTATUS &st, const char16_t *desc = u"Installed drivers") {
    HMODULE lib = LoadLibraryW(u"SrClient.dll");
    if (!lib)
        return -1;
    auto fn = reinterpret_cast<SetRestorePoint>(GetProcAddress(lib, "SRSetRestorePointW"));
    if (!fn)
        return -2;
    RESTOREPOINTINFOW info;
    memset(&info, 0, sizeof info);
    info.dwEventType = BEGIN_SYSTEM_CHANGE;
    info.dwRestorePtType = DEVICE_DRIVER_INSTALL;
    info.llSequenceNumber = 0;
    for (size_t i = 0; desc[i] && i < 255; i++)
        info.szDescription[i] = desc[i];
    BOOL r = fn(&info, &st);
    FreeLibrary(lib);
    return r;
}

std::vector<ActionEntry> actions(const char16_t *name) {
    std::vector<ActionEntry> out;
    for (auto &e : action_log_read())
        if (e.action == name)
            out.push_back(e);
    return out;
}

} // namespace

using Restore = LaptopSystem;

TEST_F(Restore, PointsRecordTheFrequencySeenAtThatMoment) {
    STATEMGRSTATUS st{};
    set_frequency(0);
    ASSERT_EQ(make_point(st), TRUE);
    EXPECT_EQ(st.nStatus, 0u);
    EXPECT_EQ(INT64(st.llSequenceNumber), 1); // a copy: the packed field is not aligned
    set_frequency(-1);
    // with the default frequency (24 hours) Windows 10 skips a second point made right after the first
    ASSERT_EQ(make_point(st), TRUE);
    auto points = actions(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].detail, u"seq=1 event=100 type=10 frequency=0 description=Installed drivers");
    auto skipped = actions(u"RestorePointSkipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].detail.find(u"frequency=absent"), std::u16string::npos);
    set_frequency(0);
    ASSERT_EQ(make_point(st), TRUE);
    EXPECT_EQ(INT64(st.llSequenceNumber), 2);
    EXPECT_EQ(actions(u"RestorePoint").size(), 2u);
}

TEST_F(Restore, DisabledServiceAnswers1058) {
    add_ini("[SystemRestore]\nStatus=1058");
    STATEMGRSTATUS st{};
    EXPECT_EQ(make_point(st), FALSE);
    EXPECT_EQ(st.nStatus, 1058u);
    EXPECT_TRUE(actions(u"RestorePoint").empty());
}

TEST_F(Restore, MissingLibraryOrFunction) {
    add_ini("[SystemRestore]\nSrClient=0");
    EXPECT_EQ(LoadLibraryW(u"SrClient.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    add_ini("[SystemRestore]\nSrClient=1\n[Faults]\nGetProcAddress@SRSetRestorePointW=127");
    STATEMGRSTATUS st{};
    EXPECT_EQ(make_point(st), -2);
    HMODULE k32 = LoadLibraryW(u"kernel32");
    ASSERT_NE(k32, nullptr);
    EXPECT_NE(GetProcAddress(k32, "Wow64DisableWow64FsRedirection"), nullptr);
    EXPECT_EQ(GetProcAddress(k32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST_F(Restore, LongDescriptionIsBoundedByTheRecord) {
    std::u16string longdesc(300, u'x');
    STATEMGRSTATUS st{};
    set_frequency(0);
    HMODULE lib = LoadLibraryW(u"SrClient.dll");
    auto fn = reinterpret_cast<SetRestorePoint>(GetProcAddress(lib, "SRSetRestorePointW"));
    RESTOREPOINTINFOW info;
    info.dwEventType = BEGIN_SYSTEM_CHANGE;
    info.dwRestorePtType = DEVICE_DRIVER_INSTALL;
    info.llSequenceNumber = 0;
    for (int i = 0; i < 256; i++)
        info.szDescription[i] = u'y'; // no terminator inside the record
    ASSERT_TRUE(fn(&info, &st));
    auto points = actions(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].detail.size() - points[0].detail.find(u"description=") - 12, 256u);
}

using Actions = LaptopSystem;

TEST_F(Actions, WindowsToolsAndRestartsAreRecordedNotRun) {
    struct Case {
        const char16_t *program;
        const char16_t *params;
        bool recorded;
        const char16_t *action;
        const char16_t *detail;
    } cases[] = {
        {u"cmd", u" /c Shutdown.exe -r -t 3", true, u"Shutdown.exe", u"-r -t 3"},
        {u"cmd", u" /c %windir%\\system32\\restore\\rstrui.exe", true, u"rstrui.exe", u""},
        {u"devmgmt.msc", u"", true, u"devmgmt.msc", u""},
        {u"compmgmt.msc", nullptr, true, u"compmgmt.msc", u""},
        {u"C:\\Windows\\System32\\control.exe", u"/name Microsoft.DevicesAndPrinters", true, u"control.exe",
         u"/name Microsoft.DevicesAndPrinters"},
        {u"\"C:\\Windows\\System32\\SystemPropertiesProtection.exe\"", u"", true,
         u"SystemPropertiesProtection.exe", u""},
        {u"SystemPropertiesAdvanced", u"", true, u"SystemPropertiesAdvanced.exe", u""},
        {u"cmd", u" /c rd /s /q \"C:\\temp\\CRVN\"", false, nullptr, nullptr},
        {u"CRVNTranslationTool.exe", u"langs\\German.txt", false, nullptr, nullptr},
        {u"open", u"https://example.org", false, nullptr, nullptr},
    };
    size_t expected = 0;
    for (auto &c : cases) {
        DWORD code = 99;
        bool r = shell_system_action(c.program, c.params ? c.params : u"", &code);
        EXPECT_EQ(r, c.recorded) << std::string(c.program,
                                                c.program + std::char_traits<char16_t>::length(c.program));
        if (!r)
            continue;
        EXPECT_EQ(code, 0u);
        auto log = action_log_read();
        ASSERT_EQ(log.size(), ++expected);
        EXPECT_EQ(log.back().action, c.action);
        EXPECT_EQ(log.back().detail, c.detail);
    }
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(action_log_read().back().action, u"ExitWindowsEx");
    // the log is a text file of the stand-in, one line per action
    std::string text = read_file_text(folder + "/actions.log");
    EXPECT_NE(text.find("\tShutdown.exe\t-r -t 3\n"), std::string::npos);
}
