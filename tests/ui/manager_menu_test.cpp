// The row menu of the driver list: its entries per row kind, where it opens and what a choice does.
#include "tests/matching/manager_fixture.h"

#include "tests/ui/popup_host_fake.h"
#include "ui/lang_keys.h"
#include "ui/manager_menu.h"
#include "ui/menus.h"
#include "ui/popup.h"
#include "ui/window_helpers.h"
#include "winsys/child_window.h"
#include "winsys/desktop.h"
#include "winsys/menu.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

// A plain copy of what a test compares, with a submenu reduced to its number of entries.
struct Entry {
    UINT id;
    std::u16string text;
    bool separator = false, checked = false, grayed = false;
    size_t sub_items = 0;
};

std::vector<Entry> entries(HMENU m) {
    std::vector<Entry> out;
    for (const MenuItemView &v : menu_items(m))
        out.push_back(
            {v.id, v.text, v.separator, v.checked, v.grayed, v.submenu ? menu_items(v.submenu).size() : 0});
    return out;
}

// Stands in for the main window's procedure: it hands a chosen entry to mainwnd_menucommand, so
// the test sees the real effect of a choice. Commands that are not taken go on to the default
// procedure.
LRESULT main_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND && mainwnd_menucommand(h, LOWORD(w)))
        return 0;
    return DefWindowProcW(h, m, w, l);
}

// Gives each language key a text of its own, such as <5> for key 5, so comparing an entry's text
// shows which key the menu used.
class RowMenu : public listtest::ListTest {
protected:
    void SetUp() override {
        listtest::ListTest::SetUp();
        // The table keeps pointers: the texts live as long as the test.
        texts.clear();
        for (int k = 0; k < LANG_VAR_COUNT; k++)
            texts.push_back(u16("<" + std::to_string(k) + ">"));
        // The pointers are taken in a second loop, after the vector has its full size. A push_back
        // can move the strings, and a short string keeps its characters inside itself, so pointers
        // taken earlier would dangle.
        for (int k = 1; k < LANG_VAR_COUNT; k++)
            lang_vars[k].set_text(texts[size_t(k)].c_str(), VaultVar::TYPE_TEXT);
        set_desktop(&desk);
    }
    // Desktop, text direction and language table are global and are put back before the base class
    // takes down the list.
    void TearDown() override {
        set_desktop(nullptr);
        set_rtl_flag(false);
        for (VaultVar &v : lang_vars)
            v.clear();
        listtest::ListTest::TearDown();
    }
    static std::u16string t(int key) { return lang_text(key); }
    std::vector<std::u16string> texts;
    FakeDesktop desk;
};

TEST_F(RowMenu, EntriesFollowTheRow) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = listtest::TestBundle::record(p, "X", 1), r1 = listtest::TestBundle::record(p, "X", 2);
    // Both devices have two candidates. The first has no driver installed and its second candidate
    // is invalid; the second has a driver and two valid candidates. These differences decide which
    // entries are grayed.
    b.device({u"a", u"", false, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21 | STATUS_INVALID, 0}}});
    b.device({u"b", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);

    EXPECT_EQ(manager_menu_build(m, SLOT_INSTALL), nullptr);
    EXPECT_EQ(manager_menu_build(m, 0), nullptr);

    // The entry's check mark has to follow the row's own state, so it is set before the menu is
    // built.
    m.item(SLOT_RESTOREPOINT).checked = 1;
    HMENU rest = manager_menu_build(m, SLOT_RESTOREPOINT);
    ASSERT_NE(rest, nullptr);
    std::vector<Entry> e = entries(rest);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].id, 23u);
    EXPECT_EQ(e[0].text, t(STR_REST_SCHEDULE));
    EXPECT_TRUE(e[0].checked);
    EXPECT_FALSE(e[0].grayed);
    EXPECT_EQ(e[1].id, 24u);
    EXPECT_EQ(e[1].text, t(STR_REST_ROLLBACK));
    DestroyMenu(rest);

    struct Case {
        size_t row;
        bool checked, expand_grayed, inf_grayed;
    } cases[] = {
        {15, true, true, true},    // the other candidate is invalid; no installed driver
        {18, false, false, false}, // two valid candidates, a driver installed
    };
    for (const Case &c : cases) {
        // The row numbers depend on the bundle above. If a change shifts them, the test stops here
        // and does not go on to check the menu of some other row.
        ASSERT_TRUE(m.item(c.row).devicematch) << c.row;
        m.item(c.row).checked = c.checked;
        HMENU h = manager_menu_build(m, c.row);
        ASSERT_NE(h, nullptr);
        e = entries(h);
        ASSERT_EQ(e.size(), 8u);
        EXPECT_EQ(e[0].id, 23u);
        EXPECT_EQ(e[0].text, t(STR_CONT_INSTALL));
        EXPECT_EQ(e[0].checked, c.checked) << c.row;
        EXPECT_EQ(e[1].text, t(STR_CONT_SHOWALT));
        EXPECT_EQ(e[1].grayed, c.expand_grayed) << c.row;
        EXPECT_TRUE(e[2].separator);
        EXPECT_EQ(e[3].text, t(STR_CONT_HWID_SEARCH));
        EXPECT_EQ(e[3].sub_items, 2u);
        // The entry offers the hardware IDs for the clipboard; it and the search entry above carry
        // a submenu with the same IDs.
        EXPECT_EQ(e[4].text, t(STR_CONT_HWID_CLIP));
        EXPECT_TRUE(e[5].separator);
        EXPECT_EQ(e[6].id, 25u);
        EXPECT_EQ(e[6].grayed, c.inf_grayed) << c.row;
        EXPECT_EQ(e[7].id, 26u);
        EXPECT_EQ(e[7].grayed, c.inf_grayed) << c.row;
        // The submenus list the IDs with their ampersands shown, numbered from 200 and 100.
        std::vector<MenuItemView> search = menu_items(menu_items(h)[3].submenu);
        std::vector<MenuItemView> clip = menu_items(menu_items(h)[4].submenu);
        ASSERT_EQ(clip.size(), 2u);
        EXPECT_EQ(search[0].id, 200u);
        EXPECT_EQ(search[1].id, 201u);
        EXPECT_EQ(clip[0].id, 100u);
        EXPECT_EQ(clip[1].id, 101u);
        // A menu takes a single ampersand as the mark of a shortcut letter, so the one in the ID
        // is doubled to be shown.
        EXPECT_EQ(clip[0].text, u"PCI\\VEN_1&&DEV_2");
        EXPECT_EQ(clip[1].text, u"PCI\\VEN_1");
        // Destroying a menu destroys its submenus too, so they are read before this point.
        DestroyMenu(h);
    }
}

TEST_F(RowMenu, AtMostOneHundredIdsSoThatTheTwoRangesNeverMeet) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = listtest::TestBundle::record(p, "X", 1);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);
    std::vector<std::u16string> many;
    // Without a limit, 150 IDs numbered from 100 would run to 249 and overlap the search entries,
    // which start at 200. With 100 IDs the ranges end at 199 and 299.
    for (int i = 0; i < 150; i++)
        many.push_back(u"ID" + u16(std::to_string(i)));
    // The IDs are replaced after the list was built, so the menu has to read them from the state
    // at the time it is opened.
    b.state.Devices_list[0].CompatibleIDs = b.state.add_multi(many);
    HMENU h = manager_menu_build(m, 15);
    ASSERT_NE(h, nullptr);
    std::vector<MenuItemView> clip = menu_items(menu_items(h)[4].submenu);
    ASSERT_EQ(clip.size(), 100u);
    EXPECT_EQ(clip.back().id, 199u);
    EXPECT_EQ(menu_items(menu_items(h)[3].submenu).back().id, 299u);
    DestroyMenu(h);
}

TEST_F(RowMenu, OpensAtTheListPointAndCopiesTheChosenId) {
    message_loop_reset();
    WNDCLASSW wc;
    wc.lpszClassName = u"testRowMenuMain";
    wc.lpfnWndProc = main_proc;
    RegisterClassW(&wc);
    wc.lpszClassName = u"testRowMenuList";
    wc.lpfnWndProc = DefWindowProcW;
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"testRowMenuMain", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 800,
                                600, nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExW(0, u"testRowMenuList", u"", WS_CHILD | WS_VISIBLE, 40, 30, 500, 400, main,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(main && list);
    // The menu code finds its windows through these helpers: the list gives the origin for the
    // opening point, the main window receives the chosen command.
    set_helper_windows(main, list);
    Popup popup{helper_popup_host};
    g_popup = &popup;

    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = listtest::TestBundle::record(p, "X", 1);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);
    manager_g = &m;

    RECT lr{};
    GetWindowRect(list, &lr);
    // 101 is the second entry of the clipboard submenu, which starts at 100, so the second ID has
    // to be copied.
    desk.menu_answer = 101;
    EXPECT_EQ(manager_contextmenu(15, 10, 20), 101);
    EXPECT_EQ(popup.item, 15);
    // The point is given relative to the list and the menu needs screen coordinates, so the list's
    // corner is added.
    EXPECT_EQ(desk.menu_point.x, lr.left + 10);
    EXPECT_EQ(desk.menu_point.y, lr.top + 20);
    // The owner of a popup menu has to be in the foreground, or the menu would not close on a
    // click outside it.
    EXPECT_EQ(desk.foreground, main);
    // The clipboard is filled once the command has gone through the queue to main_proc.
    pump_messages();
    EXPECT_EQ(desk.clipboard, u"PCI\\VEN_1");

    // Mirrored layout: the point counts from the right edge; nothing chosen, nothing sent.
    set_rtl_flag(true);
    desk.menu_answer = 0;
    // The earlier copy is removed, so an empty clipboard at the end proves that nothing was copied
    // this time.
    desk.clipboard.clear();
    EXPECT_EQ(manager_contextmenu(15, 10, 20), 0);
    RECT cr{};
    GetClientRect(list, &cr);
    // With a list 500 wide, the point 10 from the right edge lies 490 from the left.
    EXPECT_EQ(desk.menu_point.x, lr.left + cr.right - 10);
    pump_messages();
    EXPECT_TRUE(desk.clipboard.empty());

    // Slots up to 12 have no menu.
    size_t shown = desk.menus_shown.size();
    EXPECT_EQ(manager_contextmenu(SLOT_INSTALL, 10, 20), 0);
    EXPECT_EQ(desk.menus_shown.size(), shown);

    // The popup is a local of this test, so the global pointer to it is cleared before the test
    // ends.
    g_popup = nullptr;
    set_helper_windows(nullptr, nullptr);
    // Destroying the main window takes its child list along. After that no window holds the two
    // classes and they can be unregistered.
    DestroyWindow(main);
    UnregisterClassW(u"testRowMenuMain", nullptr);
    UnregisterClassW(u"testRowMenuList", nullptr);
    message_loop_reset();
}

} // namespace
