// The list with the install thread, the loader and the main window interface.
#include "manager_fixture.h"

#include "matching/install.h"
#include "matching/loader.h"
#include "matching/window_iface.h"

using namespace listtest;

namespace {

class ListLinks : public ListTest {
protected:
    void TearDown() override {
        // The lists that tests put in manager_g are locals of the test body and are gone when
        // TearDown runs, so the pointer is cleared before the base class cleans up.
        manager_g = nullptr;
        ListTest::TearDown();
    }
};

TEST_F(ListLinks, RunOverAListWithNothingCheckedFinishes) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r = TestBundle::record(p, "X", 1);
    b.device({u"a", u"", true, 0, 0, {{&p, r, 0x21}}});
    Manager m(windowless_links, key_texts, win);
    build(m, b, 1186);
    manager_g = &m;
    InstallHost &host = windowless_links.install_host();
    EXPECT_EQ(host.row_count(), int(m.item_count()));
    EXPECT_FALSE(host.row_checked(int(m.item_count()))); // past the end: an empty row
    // Row 15 is the candidate row of the only device: the 14 slot rows come first, then the
    // device's name row 14. It is checked through the host and unchecked again, so the run below
    // has nothing to install.
    host.row_set_checked(15, true);
    EXPECT_EQ(m.item(15).checked, 1);
    host.row_set_checked(15, false);

    // Nothing of the host is touched: no setup-log copy, no folder removed.
    g_settings.flags |= FLAG_NOLOGFILE | FLAG_KEEPTEMPFILES;
    ASSERT_TRUE(start_install_thread(1));
    // The join comes before the row checks, so that they read the final state and m outlives the
    // thread that works on it.
    install_thread_join();
    EXPECT_EQ(installmode.load(), 3);
    EXPECT_EQ(m.item(SLOT_INSTALL).install_status, lang::STR_INST_COMPLITED);
    EXPECT_EQ(m.item(SLOT_INSTALL).shown, 1);
    EXPECT_EQ(itembar_act.load(), 0);
}

TEST_F(ListLinks, TimersAndClosingGoToTheListsOwnWindow) {
    win.window_thread = false;
    TestList m;
    m.manager_setpos();
    g_settings.flags = FLAG_AUTOINSTALL | FLAG_AUTOCLOSE;
    m.manager_autoinstall(); // nothing to install: finish and close
    EXPECT_EQ(win.timers, 0); // not on the window's thread: relayout only
    EXPECT_EQ(win.relayouts, 1);
    EXPECT_EQ(win.closes, 1);
}

TEST_F(ListLinks, LoaderReachesTheShownListAndItsRequestBits) {
    TestBundle b;
    b.finish();
    TestList m;
    manager_g = &m;
    // The update check gets an empty body, so populating and filtering the list here starts none.
    struct List : ShownList {
        void start_update_check() override {}
    } list;
    list.bind(&b.fm);
    list.populate();
    list.filter(1186);
    EXPECT_EQ(m.matcher, &b.fm);
    EXPECT_EQ(m.item(SLOT_NOUPDATES).shown, 1);
    sync_request = 8 | 4;
    struct Links : ListManagerLinks {
        void updater_populate_list(int) override {}
        bool updater_is_paused() override { return true; }
        void sync_unlock() override {}
    } links;
    EXPECT_EQ(links.load_request(), 12u);
    // load_request returned the whole word, 8 + 4 = 12. Clearing takes out just the bits passed,
    // so 4 stays pending.
    links.load_request_clear(8);
    EXPECT_EQ(sync_request.load(), 4);
    // sync_request is a global; a bit left in it would reach later tests.
    sync_request = 0;
}

} // namespace
