// The main window's hint popup and row menu: made with the window, shown through the widgets' links,
// gone with the window.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "matching/manager.h"
#include "matching/window_iface.h"
#include "tests/draw/draw_test_util.h"
#include "tests/matching/list_fakes.h"
#include "tests/ui/menu_services_fake.h"
#include "ui/lang_keys.h"
#include "ui/mainwindow.h"
#include "ui/popup.h"
#include "winsys/desktop.h"
#include "winsys/menu.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

class MainWindowPopup : public ::testing::Test {
protected:
    void SetUp() override {
        draw_test::ensure_qt(); // the hint measures its text
        g_settings.reset_defaults();
        g_settings.hintdelay = 0;
        message_loop_reset();
        manager_v[0] = &lists[0];
        manager_v[1] = &lists[1];
        manager_g = manager_v[0];
        set_desktop(&desk);
        lang_vars[STR_INSTALL_H].set_text(u"Installs the checked drivers", VaultVar::TYPE_TEXT);
        lang_vars[STR_REST_SCHEDULE].set_text(u"Schedule", VaultVar::TYPE_TEXT);
    }
    void TearDown() override {
        if (main_wnd.hMain)
            DestroyWindow(main_wnd.hMain);
        pump_messages();
        mainwindow_unregister_classes();
        manager_g = nullptr;
        manager_v[0] = manager_v[1] = nullptr;
        lang_vars[STR_INSTALL_H].clear();
        lang_vars[STR_REST_SCHEDULE].clear();
        set_desktop(nullptr);
        message_loop_reset();
        g_settings.reset_defaults();
    }
    Manager lists[2] = {Manager(listfakes::null_links, listfakes::builtin_texts, mainwindow_list_window()),
                        Manager(listfakes::null_links, listfakes::builtin_texts, mainwindow_list_window())};
    FakeDesktop desk;
};

TEST_F(MainWindowPopup, MadeWithTheWindowShownInFrontAndGoneWithIt) {
    ASSERT_TRUE(mainwindow_create(SW_SHOW, null_menu_services));
    pump_messages();
    HWND main = main_wnd.hMain;
    ASSERT_NE(g_popup, nullptr);
    HWND popup = g_popup->hPopup;
    char16_t cls[32] = {};
    GetClassNameW(popup, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"classCRVPopup");
    EXPECT_EQ(GetWindow_owner(popup), main);
    EXPECT_EQ(GetForegroundWindow(), main); // hints only show while the window is in front

    MainWindowLinks links(mainwindow_iface());
    links.popup_show(STR_INSTALL_H, POPUP_HINT, 20, 20);
    EXPECT_TRUE(IsWindowVisible(popup));
    links.popup_show(0, POPUP_HIDDEN, 20, 20);
    EXPECT_FALSE(IsWindowVisible(popup));

    // A right click on the restore-point box opens the restore-point row's menu.
    links.popup_set_item(SLOT_RESTOREPOINT);
    links.list_contextmenu(SLOT_RESTOREPOINT, 5, 5);
    ASSERT_EQ(desk.menus_shown.size(), 1u);
    EXPECT_EQ(g_popup->item, SLOT_RESTOREPOINT);

    DestroyWindow(main);
    pump_messages();
    EXPECT_EQ(g_popup, nullptr);
    EXPECT_FALSE(IsWindow(popup));
}

} // namespace
