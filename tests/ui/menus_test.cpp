// The system menu, the system-information menu and their commands, on a headless window.
#include "ui/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "inventory/state.h"
#include "inventory/winver.h"
#include "platform/actions.h"
#include "tests/ui/menu_services_fake.h"
#include "ui/lang_keys.h"
#include "ui/vault.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

// Handles no command itself, so the tests call the menu functions directly and see their return
// values.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

// Holds whether an entry has a submenu, not the handle, so expected and actual entries compare as
// plain values.
struct Row {
    UINT id;
    std::u16string text;
    bool separator, grayed, submenu;
};

std::vector<Row> rows(HMENU m) {
    std::vector<Row> out;
    for (const auto &v : menu_items(m))
        out.push_back({v.id, v.text, v.separator, v.grayed, v.submenu != nullptr});
    return out;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.reset_defaults();
        message_loop_reset();
        WNDCLASSW wc;
        wc.lpszClassName = u"classMenusTest";
        wc.lpfnWndProc = plain_proc;
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"classMenusTest", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
        // With the language table empty the menus fall back to built-in texts, such as the Welcome
        // expected below. Tests that need another text set it themselves.
        for (int k = 1; k < LANG_VAR_COUNT; k++)
            lang_vars[k].clear();
        set_desktop(&desk_);
    }
    void TearDown() override {
        set_desktop(nullptr);
        DestroyWindow(hwnd_);
        UnregisterClassW(u"classMenusTest", nullptr);
        message_loop_reset();
        for (int k = 1; k < LANG_VAR_COUNT; k++)
            lang_vars[k].clear();
    }
    HWND hwnd_ = nullptr;
    FakeDesktop desk_;
};

TEST_F(Menus, SystemMenuHoldsTheProgramItemsAboveTheStandardOnesOnceAfterEachLanguage) {
    HMENU sys = GetSystemMenu(hwnd_, FALSE);
    // The standard entries are counted before the first build, so the test does not depend on how
    // many there are.
    size_t standard = menu_items(sys).size();
    lang_vars[STR_SYST_ABOUT].set_text(u"About", VaultVar::TYPE_TEXT);
    sysmenu_build(hwnd_);
    lang_vars[STR_SYST_ABOUT].set_text(u"Info", VaultVar::TYPE_TEXT);
    // The second build, after a change of language, has to replace the program's entries. If it
    // added them again, there would be 18 above the standard ones in place of 9.
    sysmenu_build(hwnd_);

    auto r = rows(sys);
    // Nine more entries: the eight with the ids below and the separator that sets them off.
    ASSERT_EQ(r.size(), standard + 9);
    const UINT ids[] = {25, 21, 24, 17, 19, 10000, 26, 16};
    for (size_t i = 0; i < std::size(ids); i++)
        EXPECT_EQ(r[i].id, ids[i]) << i;
    EXPECT_EQ(r[0].text, u"Welcome");
    EXPECT_EQ(r[7].text, u"Info");
    EXPECT_TRUE(r[8].separator);
    EXPECT_TRUE(r[1].submenu && r[2].submenu);

    auto upd = rows(sysmenu_updates());
    ASSERT_EQ(upd.size(), 4u);
    EXPECT_EQ(upd[0].id, 20u);
    // Grayed until on_updates_checked has run; the last test checks the change.
    EXPECT_TRUE(upd[0].grayed);
    EXPECT_TRUE(upd[1].separator);
    EXPECT_EQ(upd[2].id, 22u);
    EXPECT_EQ(upd[3].id, 23u);
    // The torrent choice is checked.
    EXPECT_TRUE(GetMenuState(sysmenu_updates(), 22, MF_BYCOMMAND) & MF_CHECKED);

    auto tools = rows(sysmenu_tools());
    const UINT tool_ids[] = {51, 29, 50, 57, 52, 55, 54, 53};
    ASSERT_EQ(tools.size(), std::size(tool_ids));
    for (size_t i = 0; i < tools.size(); i++)
        EXPECT_EQ(tools[i].id, tool_ids[i]) << i;
}

TEST_F(Menus, EscapesAmpersandsForMenusAndAddresses) {
    // Every ampersand is doubled, including those already in a pair: two at the end become four.
    EXPECT_EQ(escape_menu_text(u"PCI\\VEN_8086&DEV_1234&&"), u"PCI\\VEN_8086&&DEV_1234&&&&");
    // In an address a backslash or an ampersand would change the meaning of the query, so they
    // become %5C and %26.
    EXPECT_EQ(escape_url(u"PCI\\VEN_8086&DEV_1234"), u"PCI%5CVEN_8086%26DEV_1234");
    EXPECT_EQ(catalogue_search_url(u"X"), u""); // no catalogue set
    set_catalog_url(u"https://catalog.example");
    EXPECT_EQ(catalogue_search_url(u"A\\B&C"), u"https://catalog.example/search.aspx?q=A%5CB%26C");
    // The address is global, so it is emptied again for later tests.
    set_catalog_url(u"");
}

TEST_F(Menus, SystemInformationMenuChecksTheShownVersionArchitectureAndSwitches) {
    State state;
    state.version_info.dwMajorVersion = 10;
    state.version_info.dwMinorVersion = 0;
    state.version_info.wProductType = 1;
    // Architecture 1 has to check entry 28 and leave 27 unchecked; the restore point flag below
    // does the same for 31 against 30.
    state.architecture = 1;
    g_settings.flags |= FLAG_NORESTOREPNT;
    HMENU m = sysinfo_menu_build(&state);
    auto r = rows(m);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_TRUE(r[0].submenu);
    // The first 0 merely fills the place of the versions submenu, which the loop skips by starting
    // at 1.
    const UINT ids[] = {0, 27, 28, 58, 0, 29, 0, 30, 31};
    for (size_t i = 1; i < std::size(ids); i++)
        EXPECT_EQ(r[i].id, ids[i]) << i;
    EXPECT_FALSE(GetMenuState(m, 27, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(m, 28, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(m, 30, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(m, 31, MF_BYCOMMAND) & MF_CHECKED);

    HMENU versions = GetSubMenu(m, 0);
    ASSERT_EQ(GetMenuItemCount(versions), winver_count);
    // Version 10.0 is looked up as 100, that is 10 * 10 + 0.
    int row = winver_find(100, 0);
    ASSERT_GE(row, 0);
    for (int i = 0; i < winver_count; i++)
        EXPECT_EQ((GetMenuState(versions, 1000 + i, MF_BYCOMMAND) & MF_CHECKED) != 0, i == row) << i;
    DestroyMenu(m);

    // An emulated version is the checked one.
    g_settings.virtual_os_version = 1003;
    // The marks are set while the menu is built, so a changed setting shows in a new menu. 1003
    // now wins over the version held by the state.
    m = sysinfo_menu_build(&state);
    EXPECT_TRUE(GetMenuState(GetSubMenu(m, 0), 1003, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(m);
}

TEST_F(Menus, CommandsSwitchFlagsAndEmulationAndRecordTheWindowsTools) {
    sysmenu_build(hwnd_);
    EXPECT_TRUE(mainwnd_menucommand(hwnd_, 30));
    EXPECT_TRUE(g_settings.flags & FLAG_DISABLEINSTALL);
    // The same command a second time has to undo the first, so the entry works as a switch.
    EXPECT_TRUE(mainwnd_menucommand(hwnd_, 30));
    EXPECT_FALSE(g_settings.flags & FLAG_DISABLEINSTALL);

    EXPECT_TRUE(mainwnd_menucommand(hwnd_, 27));
    EXPECT_EQ(g_settings.virtual_arch, 32);
    // The version is stored as the menu id itself, 1005, not as a row number. Command 58 then sets
    // version and architecture back to 0, which ends the emulation.
    EXPECT_TRUE(mainwnd_menucommand(hwnd_, 1005));
    EXPECT_EQ(g_settings.virtual_os_version, 1005);
    EXPECT_TRUE(mainwnd_menucommand(hwnd_, 58));
    EXPECT_EQ(g_settings.virtual_os_version, 0);
    EXPECT_EQ(g_settings.virtual_arch, 0);
    // An id that belongs to no entry has to give false, so that a window procedure can pass it on.
    EXPECT_FALSE(mainwnd_menucommand(hwnd_, 5000));

    // The log folder opens on the desktop; an unknown system command goes to the default procedure.
    EXPECT_TRUE(mainwnd_syscommand(hwnd_, 17, null_menu_services));
    EXPECT_EQ(desk_.opened.size(), 1u);
    EXPECT_FALSE(mainwnd_syscommand(hwnd_, 0xF060, null_menu_services));
}

TEST_F(Menus, UpdatesCheckedEnablesSeedingAndChecksTheTorrentChoice) {
    sysmenu_build(hwnd_);
    // SetUp does not reset this global, so the test keeps the old value and puts it back.
    int saved = activetorrent;
    activetorrent = 2;
    // Makes entry 20 available and moves the check mark: sysmenu_build had marked 22, and with
    // torrent 2 active the mark has to be on 23 alone.
    on_updates_checked(hwnd_, 0, null_menu_services);
    EXPECT_FALSE(GetMenuState(sysmenu_updates(), 20, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(sysmenu_updates(), 22, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(sysmenu_updates(), 23, MF_BYCOMMAND) & MF_CHECKED);
    activetorrent = saved;
}

} // namespace
