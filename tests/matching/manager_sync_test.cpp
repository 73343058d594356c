/*
 * Tests what a newly matched list takes over from an older one, and what the automatic
 * installation does afterwards. The sync tests build an old list, mark rows in it, initialise a
 * new list from a second bundle and then sync it, so marks must be set before the sync and read
 * after it. The other tests drive the autoinstall step and the install thread through hooks on
 * manager_fake, which record what happened in globals or function statics. installmode,
 * install_flags and g_settings are shared globals too, so a test sets the values it depends on.
 */
#include "manager_fixture.h"

#include "matching/autoinstall.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace listtest;
using namespace lang;

namespace {

// Pending request bits as the faked manager reports them. They live at namespace scope because the
// hooks capture nothing.
uint32_t g_request = 0;
// Gathers the bits of each clear call, so a test also notices the clearing of a bit that was not
// pending.
uint32_t g_cleared = 0;

// Backs the load-request hooks with two words that SetUp zeroes, because they outlive a single
// test. A clear records its bits and removes them from the pending ones: with 13 pending, clearing
// 8 leaves 5 and adds 8 to g_cleared.
class ListSync : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        g_request = 0;
        g_cleared = 0;
        manager_fake.on_load_request = [] { return g_request; };
        manager_fake.on_load_request_clear = [](uint32_t bits) {
            g_cleared |= bits;
            g_request &= ~bits;
        };
    }
};

// Old and new bundles with separate driverpack objects of the same names.
struct TwoLists {
    // Members are destroyed in reverse order, so the lists go before the bundles they were built
    // from. Keep the bundles declared first.
    TestBundle ob, nb;
    TestList o, n;
};

// Gives one old row an install status, a check mark and a text, then expects the new row to have
// either all three or none. The packs of the two sides are different objects, so a match has to
// come from names and indexes, not from pointers.
TEST_F(ListSync, CarryOverMatchCases) {
    struct Case {
        const char *name;
        const char16_t *old_pack, *new_pack;
        int old_record, new_record; // index of the record in its pack (0 or 1)
        const char16_t *old_key, *new_key;
        const char16_t *old_desc, *new_desc;
        bool old_cand, new_cand;
        bool carried;
    };
    // With a candidate on both sides, pack name and record index decide, and an equal description
    // does not help. In the rows where a candidate is missing the devices are compared instead: by
    // driver key if there is one, so 0001 against 0002 fails although both descriptions are d,
    // otherwise by exact description. Two empty descriptions do not count as equal.
    const Case cases[] = {
        {"same pack and record", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"", u"", u"d", u"d", true, true, true},
        {"same record index, other pack", u"DP_A_1.7z", u"DP_B_1.7z", 0, 0, u"", u"", u"d", u"d", true, true,
         false},
        {"same pack, other record", u"DP_A_1.7z", u"DP_A_1.7z", 0, 1, u"", u"", u"d", u"d", true, true,
         false},
        {"device by driver key", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"{k}\\0001", u"{k}\\0001", u"x", u"y",
         false, true, true},
        {"driver key differs", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"{k}\\0001", u"{k}\\0002", u"d", u"d",
         false, false, false},
        {"device by description", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"", u"", u"Mouse", u"Mouse", false,
         false, true},
        {"description compared exactly", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"", u"", u"Mouse", u"mouse",
         false, false, false},
        {"nothing to compare", u"DP_A_1.7z", u"DP_A_1.7z", 0, 0, u"", u"", u"", u"", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoLists t;
        Driverpack &op = t.ob.pack(c.old_pack);
        // Both packs get two records, so a case can differ from its counterpart by the record
        // index alone.
        int orec[2] = {TestBundle::record(op, "X", 1), TestBundle::record(op, "X", 2)};
        Driverpack &np = t.nb.pack(c.new_pack);
        int nrec[2] = {TestBundle::record(np, "X", 1), TestBundle::record(np, "X", 2)};
        DeviceDef os{c.old_desc, c.old_key, true, 0, STATUS_NF_STANDARD, {}};
        if (c.old_cand)
            os.cands = {{&op, orec[c.old_record], 0x21}};
        DeviceDef ns{c.new_desc, c.new_key, true, 0, STATUS_NF_STANDARD, {}};
        if (c.new_cand)
            ns.cands = {{&np, nrec[c.new_record], 0x21}};
        t.ob.device(os);
        t.nb.device(ns);
        build(t.o, t.ob, 1186 | FILTER_SHOW_NF_STANDARD);
        // Device rows start at 14. A candidate takes two rows and its own data sits in the second,
        // 15 here; a device without candidates has just row 14.
        const size_t orow = c.old_cand ? 15 : 14;
        t.o.item(orow).install_status = STR_INST_OK;
        t.o.item(orow).checked = 1;
        // Ten bytes are the four characters and the terminator, two bytes each.
        std::memcpy(t.o.item(orow).text, u"kept", 10);
        t.nb.finish();
        t.n.manager_init(&t.nb.fm);
        t.n.manager_sync(t.o);
        const size_t nrow = c.new_cand ? 15 : 14;
        EXPECT_EQ(t.n.item(nrow).install_status, c.carried ? STR_INST_OK : 0);
        EXPECT_EQ(t.n.item(nrow).checked, c.carried ? 1 : 0);
        EXPECT_EQ(std::u16string(t.n.item(nrow).text), c.carried ? u"kept" : u"");
        // The sync writes to the old list as well: a row whose marks were taken over is flagged
        // there.
        EXPECT_EQ(t.o.item(orow).shown == SHOWN_CARRIED, c.carried);
    }
}

TEST_F(ListSync, SyncKeepsSlotsAndClearsOnlyTheFreshListBit) {
    TwoLists t;
    Driverpack &op = t.ob.pack(u"DP_A_1.7z");
    Driverpack &np = t.nb.pack(u"DP_A_1.7z");
    int a = TestBundle::record(op, "X", 1), b = TestBundle::record(np, "X", 1);
    t.ob.device({u"d", u"", true, 0, 0, {{&op, a, 0x21}}});
    t.nb.device({u"d", u"", true, 0, 0, {{&np, b, 0x21}}});
    build(t.o, t.ob, 1186);
    t.o.manager_setslottext(SLOT_UPDATES, u"updates", 5);
    t.o.item(15).checked = 1;
    std::u16string ext = u"X:\\ext";
    // Set after the old list was built, so the new list has to derive the visible SLOT_DRPEXT row
    // from the setting. The byte count includes the terminator.
    std::memcpy(g_settings.drpext_dir, ext.c_str(), (ext.size() + 1) * 2);
    // Neither bit is the one the sync clears. It clears 8 even though 8 is not pending, and 5
    // without 8 is still 5.
    g_request = 1 | 4;
    t.nb.finish();
    t.n.manager_init(&t.nb.fm);
    t.n.manager_sync(t.o);
    EXPECT_EQ(std::u16string(t.n.item(SLOT_UPDATES).text), u"updates");
    EXPECT_EQ(t.n.item(SLOT_DRPEXT).shown, 1);
    EXPECT_EQ(t.n.item(SLOT_SNAPSHOT).shown, 0);
    EXPECT_EQ(t.n.item(15).checked, 1);
    // Requests raised meanwhile stay for the next load.
    EXPECT_EQ(g_cleared, 8u);
    EXPECT_EQ(g_request, 5u);
}

TEST_F(ListSync, FreshListAndSampleViewCarryNothing) {
    // Variant 0 has request bit 8 pending, variant 1 gives row 0 of the old list a nonzero
    // position. Either one alone must stop the check mark from being carried, although pack and
    // record match.
    for (int variant = 0; variant < 2; variant++) {
        TwoLists t;
        Driverpack &op = t.ob.pack(u"DP_A_1.7z");
        Driverpack &np = t.nb.pack(u"DP_A_1.7z");
        int a = TestBundle::record(op, "X", 1), b = TestBundle::record(np, "X", 1);
        t.ob.device({u"d", u"", true, 0, 0, {{&op, a, 0x21}}});
        t.nb.device({u"d", u"", true, 0, 0, {{&np, b, 0x21}}});
        build(t.o, t.ob, 1186);
        t.o.item(15).checked = 1;
        if (variant == 0)
            g_request = 8;
        else
            t.o.item(0).pos = 1;
        t.nb.finish();
        t.n.manager_init(&t.nb.fm);
        t.n.manager_sync(t.o);
        EXPECT_EQ(t.n.item(15).checked, 0) << variant;
    }
}

TEST_F(ListSync, ActiveRowFollowsItsCandidate) {
    TwoLists t;
    Driverpack &op = t.ob.pack(u"DP_A_1.7z");
    Driverpack &np = t.nb.pack(u"DP_A_1.7z");
    int a0 = TestBundle::record(op, "X", 1), a1 = TestBundle::record(op, "Y", 2);
    int b0 = TestBundle::record(np, "X", 1), b1 = TestBundle::record(np, "Y", 2);
    t.ob.device({u"d1", u"", true, 0, 0, {{&op, a0, 0x21}}});
    t.ob.device({u"d2", u"", true, 0, 0, {{&op, a1, 0x21}}});
    // In the new list the devices come in the other order.
    t.nb.device({u"d2", u"", true, 0, 0, {{&np, b1, 0x21}}});
    t.nb.device({u"d1", u"", true, 0, 0, {{&np, b0, 0x21}}});
    build(t.o, t.ob, 1186);
    // In the new list d2 comes first and its candidate is row 15. An index kept unchanged would
    // point at d1.
    itembar_act = 17; // d2's candidate in the old list
    t.nb.finish();
    t.n.manager_init(&t.nb.fm);
    t.n.manager_sync(t.o);
    EXPECT_EQ(itembar_act.load(), 15);
}

// The autoinstall step after a sync.
struct AutoCase {
    const char *name;
    // Value of installmode before the step. As the case names have it, 0 is idle, 1 running, 2
    // stopping and 3 finished.
    int mode;
    bool reboot_box;
    bool rows_left;
    bool need_reboot;
    const char16_t *finish_cmd;
    // expected
    bool started;
    const char16_t *command; // nullptr: nothing run
    bool closed;
    bool flag_kept;
    int mode_after;
};

// Program and parameters of the latest on_run call, joined by a bar.
std::u16string g_ran;
int g_runs;
// Counted on the install thread in a plain int, so read it after install_thread_join().
int g_started;

// Rows where several conditions hold show which one wins. The reboot box beats both remaining rows
// and the finish command, remaining rows start a pass, and need_reboot selects finishrb_cmd
// instead of finish_cmd. An empty finish command runs nothing, yet the window still closes. Modes
// 1 and 2 leave everything as it is.
TEST_F(ListSync, AutoinstallDecisionTable) {
    const AutoCase cases[] = {
        {"finished, rows left: next pass", 3, false, true, false, u"", true, nullptr, false, true, 3},
        {"finished, none left: finish", 3, false, false, false, u"echo done", false, u" /c echo done", true,
         false, 0},
        {"finished, none left, restart needed", 3, false, false, true, u"echo done", false, u" /c echo rb",
         true, false, 0},
        {"finished, no finish command", 3, false, false, false, u"", false, nullptr, true, false, 0},
        {"finished, reboot box on: restart", 3, true, true, false, u"echo done", false,
         u" /c Shutdown.exe -r -t 3", true, false, 0},
        {"idle, rows: first pass", 0, false, true, false, u"", true, nullptr, false, true, 0},
        {"idle, reboot box alone starts nothing", 0, true, true, false, u"", false,
         u" /c Shutdown.exe -r -t 3", true, false, 0},
        {"running: nothing", 1, false, true, false, u"echo done", false, nullptr, false, true, 1},
        {"stopping: nothing", 2, false, false, false, u"echo done", false, nullptr, false, true, 2},
    };
    manager_fake.on_run = [](const char16_t *prog, const char16_t *params, int, bool) {
        g_runs++;
        g_ran = std::u16string(prog) + u"|" + params;
        return 0;
    };
    // The fake body leaves installmode alone, so a started pass still shows the mode it began
    // with.
    manager_fake.on_install_body = [] { g_started++; };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_runs = g_started = 0;
        g_ran.clear();
        g_settings.flags = FLAG_AUTOINSTALL | FLAG_AUTOCLOSE;
        std::u16string rb = u"echo rb";
        // Copying the terminator lets an empty command replace the one left by the previous case.
        std::memcpy(g_settings.finish_cmd, c.finish_cmd, (str16_len(c.finish_cmd) + 1) * 2);
        std::memcpy(g_settings.finishrb_cmd, rb.c_str(), (rb.size() + 1) * 2);
        win.reboot_box = c.reboot_box;
        win.closes = 0;
        need_reboot = c.need_reboot ? 1 : 0;
        installmode = c.mode;
        TestBundle b;
        Driverpack &p = b.pack(u"DP_A_1.7z");
        int r = TestBundle::record(p, "X", 1);
        // 0x21 is a better and newer candidate, 0x42 one equal to the installed driver, which
        // leaves nothing to install.
        b.device({u"d", u"", true, 0, 0, {{&p, r, c.rows_left ? 0x21 : 0x42}}});
        TestList m;
        build(m, b, 1186);
        m.manager_autoinstall();
        // Waits for the body before its counter is read. Cases that start nothing come through
        // here too.
        install_thread_join();
        EXPECT_EQ(g_started, c.started ? 1 : 0);
        if (c.command) {
            EXPECT_EQ(g_runs, 1);
            EXPECT_EQ(g_ran, std::u16string(u"cmd|") + c.command);
        } else
            EXPECT_EQ(g_runs, 0);
        EXPECT_EQ(win.closes, c.closed ? 1 : 0);
        EXPECT_EQ((g_settings.flags & FLAG_AUTOINSTALL) != 0, c.flag_kept);
        EXPECT_EQ(installmode.load(), c.mode_after);
        if (c.started) {
            EXPECT_EQ(install_flags.load(), 1);
            EXPECT_TRUE(std::u16string(extract_dir).ends_with(u"\\CRVN"));
        }
    }
}

// The autoinstall flag is not set here and the list has no devices. Mode 3 still falls back to 0,
// while a running installation keeps mode 1.
TEST_F(ListSync, WithoutAutoinstallAFinishedRunBecomesIdle) {
    TestList m;
    installmode = 3;
    m.manager_autoinstall();
    EXPECT_EQ(installmode.load(), 0);
    installmode = 1;
    m.manager_autoinstall();
    EXPECT_EQ(installmode.load(), 1);
}

TEST_F(ListSync, OneInstallationAtATime) {
    // Static so that the hook can use them without a capture. They keep their values when the test
    // is repeated, hence the explicit resets.
    static std::atomic<bool> release;
    static std::atomic<int> runs;
    release = false;
    runs = 0;
    manager_fake.on_install_body = [] {
        runs++;
        while (!release)
            std::this_thread::yield();
    };
    // The body spins until release is set, so the checks up to that point must not leave the test
    // early: an ASSERT here could leave the thread spinning for good.
    EXPECT_TRUE(start_install_thread(manager_fake, 2));
    EXPECT_EQ(install_flags.load(), 2);
    // A refused start must not overwrite the flags of the running one, so they stay 2 and do not
    // become 1.
    EXPECT_FALSE(start_install_thread(manager_fake, 1));
    EXPECT_EQ(install_flags.load(), 2);
    release = true;
    install_thread_join();
    EXPECT_FALSE(install_thread_running());
    // release is still true, so this second run ends at once.
    EXPECT_TRUE(start_install_thread(manager_fake, 1));
    install_thread_join();
    EXPECT_EQ(runs.load(), 2);
    // Without a body to run, a start is refused even though no thread is active.
    manager_fake.on_install_body = nullptr;
    EXPECT_FALSE(start_install_thread(manager_fake, 1));
}

TEST_F(ListSync, ProgramExitWaitsForTheInstallThread) {
    // This style runs the statement in a newly executed copy of the test program, which matters
    // because earlier tests have used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body sleeps long enough to be still running when exit is called. Code 7 tells an orderly
    // exit from an abort, which would end the process by a signal or another code.
    EXPECT_EXIT(
        {
            manager_fake.on_install_body = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
            start_install_thread(manager_fake, 1);
            std::exit(7); // the running thread is joined, not left to abort the exit
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
