// System Restore: protection by Windows version, the creation frequency around a restore point,
// and the outcomes of a restore-point request.
#include "install_fixture.h"

#include <cstring>

#include "inventory/state.h"
#include "matching/restorepoint.h"
#include "platform/actions.h"

using namespace installtest;

namespace {

const char16_t *kRestore = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
const char16_t *kFreq = u"SystemRestorePointCreationFrequency";

void set_value(const char16_t *name, DWORD type, const void *data, DWORD size) {
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRestore, 0, KEY_WRITE | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(k);
}
void set_dword(const char16_t *name, DWORD v) {
    set_value(name, REG_DWORD, &v, 4);
}
void delete_value(const char16_t *name) {
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRestore, 0, KEY_WRITE | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    RegDeleteValueW(k, name);
    RegCloseKey(k);
}
// The stored value: type and bytes; type REG_NONE when absent.
std::pair<DWORD, std::string> stored(const char16_t *name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRestore, 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
        return {REG_NONE, ""};
    DWORD type = 0, size = 64;
    BYTE data[64] = {};
    LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, data, &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS)
        return {REG_NONE, ""};
    return {type, std::string(reinterpret_cast<char *>(data), size)};
}
std::string dword_bytes(DWORD v) {
    return std::string(reinterpret_cast<const char *>(&v), 4);
}

std::vector<ActionEntry> actions(const char16_t *name) {
    std::vector<ActionEntry> out;
    for (auto &e : action_log_read())
        if (e.action == name)
            out.push_back(e);
    return out;
}

class RestorePoints : public InstallSystem {};

TEST_F(RestorePoints, ProtectionFollowsTheWindowsVersionAndItsValue) {
    struct Case {
        int major;
        const char16_t *value; // set to `set` (nullptr: absent)
        DWORD set;
        bool enabled;
    };
    const Case cases[] = {
        {4, u"RPSessionInterval", 1, false},
        {5, u"DisableSR", 0, true},
        {5, u"DisableSR", 1, false},
        {5, nullptr, 0, false},
        {6, u"RPSessionInterval", 1, true},
        {10, u"RPSessionInterval", 0, false},
        {10, nullptr, 0, false},
        {11, nullptr, 0, true},
    };
    for (const Case &c : cases) {
        delete_value(u"RPSessionInterval");
        delete_value(u"DisableSR");
        if (c.value)
            set_dword(c.value, c.set);
        State s;
        s.version_info.dwMajorVersion = DWORD(c.major);
        EXPECT_EQ(SystemProtectionEnabled(s), c.enabled) << c.major;
    }
}

TEST_F(RestorePoints, ProtectionWithAnUnopenableKeyCountsAsOn) {
    standin_set_fault("RegOpenKeyExW", u"", 5);
    State s;
    s.version_info.dwMajorVersion = 10;
    EXPECT_TRUE(SystemProtectionEnabled(s));
    EXPECT_TRUE(log.has("ERROR in SystemProtectionEnabled(): error in RegOpenKeyEx 5\n"));
}

TEST_F(RestorePoints, FrequencyPairReadsWritesAndDeletes) {
    EXPECT_EQ(GetRestorePointCreationFrequency(), -1); // the fixture has none
    SetRestorePointCreationFrequency(1440);
    EXPECT_EQ(GetRestorePointCreationFrequency(), 1440);
    SetRestorePointCreationFrequency(-2);
    EXPECT_EQ(GetRestorePointCreationFrequency(), 1440);
    SetRestorePointCreationFrequency(-1);
    EXPECT_EQ(stored(kFreq).first, REG_NONE);
    standin_set_fault("RegOpenKeyExW", u"", 5);
    EXPECT_EQ(GetRestorePointCreationFrequency(), -2);
}

TEST_F(RestorePoints, AbsentFrequencyIsZeroForTheCallAndDeletedAgain) {
    EXPECT_TRUE(CreateRestorePoint(u"Script point"));
    auto points = actions(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NE(points[0].detail.find(u"frequency=0"), std::u16string::npos);
    EXPECT_NE(points[0].detail.find(u"type=10"), std::u16string::npos);
    EXPECT_NE(points[0].detail.find(u"description=Script point"), std::u16string::npos);
    // The begun change is closed again.
    EXPECT_EQ(actions(u"RestorePointEnd").size(), 1u);
    EXPECT_EQ(stored(kFreq).first, REG_NONE);
}

TEST_F(RestorePoints, StoredFrequencyComesBackExactly) {
    // Also a value that does not fit a signed int.
    for (DWORD v : {DWORD(1440), DWORD(0xFFFFFFFF), DWORD(0xFFFFFFFE)}) {
        set_dword(kFreq, v);
        EXPECT_TRUE(CreateRestorePoint(u"p"));
        EXPECT_EQ(stored(kFreq), std::make_pair(DWORD(REG_DWORD), dword_bytes(v))) << v;
    }
}

TEST_F(RestorePoints, UnreadableFrequencyIsLeftAlone) {
    const char16_t text[] = u"60";
    set_value(kFreq, REG_SZ, text, sizeof text);
    auto before = stored(kFreq);
    EXPECT_TRUE(CreateRestorePoint(u"p"));
    EXPECT_EQ(stored(kFreq), before);
    auto points = actions(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NE(points[0].detail.find(u"frequency=absent"), std::u16string::npos); // not rewritten to 0
}

TEST_F(RestorePoints, MissingLibraryFailsAndKeepsTheFrequency) {
    add_ini("[SystemRestore]\nSrClient=0\n");
    set_dword(kFreq, 30);
    EXPECT_FALSE(CreateRestorePoint(u"p"));
    EXPECT_TRUE(log.has("ERROR: CreateRestorePoint : Failed to create restore point 0\n"));
    EXPECT_EQ(stored(kFreq).second, dword_bytes(30));
    EXPECT_TRUE(action_log_read().empty());
}

TEST_F(RestorePoints, RefusedPointsReportTheirReason) {
    add_ini("[SystemRestore]\nStatus=1058\n");
    EXPECT_FALSE(CreateRestorePoint(u"p"));
    EXPECT_TRUE(
        log.has("ERROR: CreateRestorePoint : Failed to create restore point. Restore points disabled.\n"));
    EXPECT_EQ(stored(kFreq).first, REG_NONE);

    standin_set_fault("SRSetRestorePointW", u"", 5);
    EXPECT_FALSE(CreateRestorePoint(u"p"));
    EXPECT_TRUE(log.has("ERROR: CreateRestorePoint : Failed to create restore point.\n"));
    EXPECT_TRUE(actions(u"RestorePointEnd").empty()); // nothing begun, nothing to close
}

TEST_F(RestorePoints, LongDescriptionIsCutTo255) {
    std::u16string desc(300, u'x');
    EXPECT_TRUE(CreateRestorePoint(desc.c_str()));
    auto points = actions(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    size_t at = points[0].detail.find(u"description=");
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(points[0].detail.substr(at + 12), std::u16string(255, u'x'));
}

TEST_F(RestorePoints, DisableInstallOnlyWaits) {
    g_settings.flags |= FLAG_DISABLEINSTALL;
    EXPECT_TRUE(CreateRestorePoint(u"p"));
    EXPECT_EQ(slept_ms, 2000);
    EXPECT_TRUE(actions(u"RestorePoint").empty());
}

} // namespace
