/*
 * Checks what the driver list writes to the log, and whether its slot and progress writes hold up
 * while another thread rebuilds or swaps lists. The log tests raise g_log.verbose, let a
 * LogCapture collect the text and look for exact lines in it; echoed lines also land in a
 * temporary console file. The thread tests run a writer in a loop against 200 rounds of rebuilds
 * or syncs on the test's own thread, then stop and join it before the lists go away.
 */
#include "manager_fixture.h"

#include <cstdio>
#include <cstring>
#include <thread>

using namespace listtest;

namespace {

class ListLog : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        saved_verbose = g_log.verbose;
        saved_console = g_log.console;
        console = std::tmpfile();
        g_log.console = console;
    }
    void TearDown() override {
        g_log.verbose = saved_verbose;
        // The log gets its old console back before the temporary file is closed, so g_log never
        // holds a closed stream.
        g_log.console = saved_console;
        g_log.echo = 0;
        std::fclose(console);
        ListTest::TearDown();
    }
    std::string console_text() {
        // The stream was last written to, so it must be flushed and repositioned before it may be
        // read. The read starts at the beginning and returns everything written so far.
        std::fflush(console);
        std::rewind(console);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, console)) > 0)
            out.append(buf, n);
        return out;
    }
    int saved_verbose = 0;
    FILE *saved_console = nullptr;
    FILE *console = nullptr;
};

// Device a fills rows 14 to 17 and the device without candidates gets row 18, printed as 18 - 14 =
// 4. The second candidate, row 17, is hidden by the filter, so the closing line counts 2 rows.
TEST_F(ListLog, PrintWritesTheShownDriverRows) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}}});
    b.device({u"nf", u"", false, 0, STATUS_NF_MISSING, {}});
    TestList m;
    build(m, b, 1186);
    matchtest::LogCapture cap;
    g_log.verbose = LOG_VERBOSE_MANAGER;
    m.manager_print();
    std::string t = cap.text();
    EXPECT_EQ(t.find("{manager_print\n"), 0u);
    EXPECT_NE(t.find("\n$0001, <169>\n"), std::string::npos) << t; // row 15: index - 14
    EXPECT_NE(t.find("Installed driver\n"), std::string::npos);
    EXPECT_NE(t.find("Available driver\n"), std::string::npos);
    EXPECT_NE(t.find("\n$0004, <179>\n"), std::string::npos) << t; // the device without candidates
    EXPECT_NE(t.find("}manager_print[2]\n\n"), std::string::npos) << t;
    g_log.verbose = 0;
    matchtest::LogCapture quiet;
    m.manager_print();
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(ListLog, CarryOverReportEchoesAddedAndDeletedRows) {
    TestBundle ob, nb;
    Driverpack &op = ob.pack(u"DP_A_1.7z");
    Driverpack &np = nb.pack(u"DP_A_1.7z");
    int a = TestBundle::record(op, "X", 1), gone = TestBundle::record(op, "Z", 9);
    int b2 = TestBundle::record(np, "X", 1);
    // No device uses this record. It stands ahead of Y in the new pack, and the Added line ends in
    // 2 where the Deleted line ends in 1.
    TestBundle::record(np, "W", 4);
    int added = TestBundle::record(np, "Y", 5);
    for (int i = 0; i < 5; i++) {
        ob.device({u"same", u"", true, 0, 0, {{&op, a, 0x21}}});
        nb.device({u"same", u"", true, 0, 0, {{&np, b2, 0x21}}});
    }
    // The sixth devices differ in name and id, so they cannot be paired and are reported as one
    // deleted and one added row. Both lists have 14 slots + 6 devices * 2 rows = 26 rows.
    ob.device({u"old", u"{k}\\1", true, 0, 0, {{&op, gone, 0x21}}});
    nb.device({u"new", u"{k}\\2", true, 0, 0, {{&np, added, 0x21}}});
    TestList o, n;
    build(o, ob, 1186);
    nb.finish();
    n.manager_init(&nb.fm);
    n.manager_populate();
    n.manager_refilter(1186);
    matchtest::LogCapture cap;
    g_log.verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_DEVSYNC;
    n.manager_carry_over(o);
    std::string t = cap.text();
    EXPECT_NE(t.find("{Updated 26->26 6\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nAdded   $0024|{k}\\2|new|2|\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nDeleted $0024|{k}\\1|old|1|\n"), std::string::npos) << t;
    EXPECT_NE(t.find("}Updated\n"), std::string::npos);
    // The echo to the console must be off again after the report, or later log lines would be
    // copied there too.
    EXPECT_EQ(g_log.echo, 0);
    EXPECT_NE(console_text().find("Added   $0024"), std::string::npos);
}

// Slot rows are written from the loader's and the updater's threads while the window's thread
// rebuilds the device rows; the slots never move and each write is whole.
TEST_F(ListLog, SlotWritesFromAnotherThreadDuringRebuilds) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r = TestBundle::record(p, "X", 1);
    for (int i = 0; i < 50; i++)
        b.device({u"d", u"", true, 0, 0, {{&p, r, 0x21}}});
    TestList m, other;
    build(m, b, 1186);
    other.manager_init(&b.fm);
    win.window_thread = false;
    // The slot holds one of the two accepted texts before the writer starts and before the first
    // sync between the lists.
    m.manager_itembar_settext(SLOT_INDEXING, 1, u"second", 0, 100, -1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int k = 0; !stop; k++) {
            m.manager_itembar_settext(SLOT_INDEXING, 1, k % 2 ? u"first text" : u"second", k, 100, -1);
            m.manager_setslottext(SLOT_UPDATES, u"updates", k % 1000);
            itembar s = m.slot_copy(SLOT_INDEXING);
            std::u16string t(s.text);
            if (t != u"first text" && t != u"second") // a torn write would mix the two
                ADD_FAILURE() << "torn slot text";
        }
    });
    for (int i = 0; i < 200; i++) {
        m.manager_populate();
        m.manager_refilter(1186);
        other.manager_sync(m);
        m.manager_sync(other);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(m.slot_copy(SLOT_INDEXING).shown, 1);
}

// The archiver's progress calls write the active row and slot 12 while the window swaps the lists
// and rebuilds the one it shows.
TEST_F(ListLog, ProgressWritesDuringSyncs) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r = TestBundle::record(p, "X", 1);
    for (int i = 0; i < 30; i++)
        b.device({u"d", u"", true, 0, 0, {{&p, r, 0x21}}});
    TestList x, y;
    build(x, b, 1186);
    y.manager_init(&b.fm);
    manager_g = &x;
    installmode = 1;
    install_flags = 1;
    itembar_act = 15;
    extract_total = 100;
    extract_completed = 50;
    std::atomic<bool> stop{false};
    std::thread progress([&] {
        while (!stop) {
            // The pointer is read once per turn, so both calls go to the same list even when the
            // other thread swaps manager_g between them.
            Manager *m = manager_g;
            m->itembar_setpercent(15);
            m->manager_install_progress();
        }
    });
    for (int i = 0; i < 200; i++) {
        Manager *shown = manager_g, *back = shown == &x ? &y : &x;
        // The swap comes before the sync on purpose of the test: progress writes can then hit the
        // list while it is being rebuilt.
        manager_g = back;
        back->manager_sync(*shown);
    }
    stop = true;
    progress.join();
    // Cleared after the join, because the progress thread uses manager_g without a null check.
    manager_g = nullptr;
    installmode = 0;
}

} // namespace
