// The list's copies of the language and theme indices agree with the ui's tables.
#include "matching/list_texts.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"

#include <gtest/gtest.h>

static_assert(int(lang::STR_NONE) == int(::STR_NONE));
static_assert(int(lang::STR_SHOW_MISSING) == int(::STR_SHOW_MISSING));
static_assert(int(lang::STR_HINT_VERSION) == int(::STR_HINT_VERSION));
static_assert(int(lang::STR_CONT_INSTALL) == int(::STR_CONT_INSTALL));
static_assert(int(lang::STR_CONT_SHOWALT) == int(::STR_CONT_SHOWALT));
static_assert(int(lang::STR_CONT_OPENINF) == int(::STR_CONT_OPENINF));
static_assert(int(lang::STR_CONT_LOCATEINF) == int(::STR_CONT_LOCATEINF));
static_assert(int(lang::STR_CONT_HWID_SEARCH) == int(::STR_CONT_HWID_SEARCH));
static_assert(int(lang::STR_CONT_HWID_CLIP) == int(::STR_CONT_HWID_CLIP));
static_assert(int(lang::STR_STATUS_INVALID) == int(::STR_STATUS_INVALID));
static_assert(int(lang::STR_STATUS_MISSING) == int(::STR_STATUS_MISSING));
static_assert(int(lang::STR_STATUS_NOTSIGNED) == int(::STR_STATUS_NOTSIGNED));
static_assert(int(lang::STR_STATUS_BETTER_NEW) == int(::STR_STATUS_BETTER_NEW));
static_assert(int(lang::STR_STATUS_SAME_NEW) == int(::STR_STATUS_SAME_NEW));
static_assert(int(lang::STR_STATUS_WORSE_NEW) == int(::STR_STATUS_WORSE_NEW));
static_assert(int(lang::STR_STATUS_BETTER_CUR) == int(::STR_STATUS_BETTER_CUR));
static_assert(int(lang::STR_STATUS_SAME_CUR) == int(::STR_STATUS_SAME_CUR));
static_assert(int(lang::STR_STATUS_WORSE_CUR) == int(::STR_STATUS_WORSE_CUR));
static_assert(int(lang::STR_STATUS_BETTER_OLD) == int(::STR_STATUS_BETTER_OLD));
static_assert(int(lang::STR_STATUS_SAME_OLD) == int(::STR_STATUS_SAME_OLD));
static_assert(int(lang::STR_STATUS_WORSE_OLD) == int(::STR_STATUS_WORSE_OLD));
static_assert(int(lang::STR_STATUS_DUP) == int(::STR_STATUS_DUP));
static_assert(int(lang::STR_STATUS_NF_MISSING) == int(::STR_STATUS_NF_MISSING));
static_assert(int(lang::STR_STATUS_NF_UNKNOWN) == int(::STR_STATUS_NF_UNKNOWN));
static_assert(int(lang::STR_STATUS_NF_STANDARD) == int(::STR_STATUS_NF_STANDARD));
static_assert(int(lang::STR_NOUPDATES) == int(::STR_NOUPDATES));
static_assert(int(lang::STR_INITIALIZING) == int(::STR_INITIALIZING));
static_assert(int(lang::STR_INST_EXTRACT) == int(::STR_INST_EXTRACT));
static_assert(int(lang::STR_INST_INSTALL) == int(::STR_INST_INSTALL));
static_assert(int(lang::STR_INST_OK) == int(::STR_INST_OK));
static_assert(int(lang::STR_INST_REBOOT) == int(::STR_INST_REBOOT));
static_assert(int(lang::STR_INST_FAILED) == int(::STR_INST_FAILED));
static_assert(int(lang::STR_INST_INSTALLING) == int(::STR_INST_INSTALLING));
static_assert(int(lang::STR_INST_COMPLITED) == int(::STR_INST_COMPLITED));
static_assert(int(lang::STR_INST_COMPLITED_RB) == int(::STR_INST_COMPLITED_RB));
static_assert(int(lang::STR_INST_CLOSE) == int(::STR_INST_CLOSE));
static_assert(int(lang::STR_EXTR_EXTRACTING) == int(::STR_EXTR_EXTRACTING));
static_assert(int(lang::STR_EXTR_OK) == int(::STR_EXTR_OK));
static_assert(int(lang::STR_EXTR_FAILED) == int(::STR_EXTR_FAILED));
static_assert(int(lang::STR_INST_STOPPING) == int(::STR_INST_STOPPING));
static_assert(int(lang::STR_INDEXING) == int(::STR_INDEXING));
static_assert(int(lang::STR_INDEXLZMA) == int(::STR_INDEXLZMA));
static_assert(int(lang::STR_OF) == int(::STR_OF));
static_assert(int(lang::STR_RESTOREPOINT) == int(::STR_RESTOREPOINT));
static_assert(int(lang::STR_REST_SCHEDULE) == int(::STR_REST_SCHEDULE));
static_assert(int(lang::STR_REST_ROLLBACK) == int(::STR_REST_ROLLBACK));
static_assert(int(lang::STR_REST_CREATING) == int(::STR_REST_CREATING));
static_assert(int(lang::STR_REST_CREATED) == int(::STR_REST_CREATED));
static_assert(int(lang::STR_REST_FAILED) == int(::STR_REST_FAILED));
static_assert(int(lang::STR_RESTOREPOINTS_DISABLED) == int(::STR_RESTOREPOINTS_DISABLED));
static_assert(int(lang::STR_UPD_WEBSTATUS) == int(::STR_UPD_WEBSTATUS));
static_assert(int(lang::LANG_VAR_COUNT) == int(::LANG_VAR_COUNT));
static_assert(int(themevar::DRVITEM_WX) == int(::DRVITEM_WX));
static_assert(int(themevar::DRVITEM_WY) == int(::DRVITEM_WY));
static_assert(int(themevar::DRVITEM_OFSX) == int(::DRVITEM_OFSX));
static_assert(int(themevar::DRVITEM_OFSY) == int(::DRVITEM_OFSY));
static_assert(int(themevar::DRVITEM_LINE_INTEND) == int(::DRVITEM_LINE_INTEND));
static_assert(int(themevar::DRVITEM_LINE_WIDTH) == int(::DRVITEM_LINE_WIDTH));
static_assert(int(themevar::DRVITEM_DIST_Y0) == int(::DRVITEM_DIST_Y0));
static_assert(int(themevar::DRVITEM_DIST_Y1) == int(::DRVITEM_DIST_Y1));
static_assert(int(themevar::DRVITEM_DIST_Y2) == int(::DRVITEM_DIST_Y2));
static_assert(int(themevar::ITEM_CHECKBOX_OFS_X) == int(::ITEM_CHECKBOX_OFS_X));
static_assert(int(themevar::ITEM_CHECKBOX_OFS_Y) == int(::ITEM_CHECKBOX_OFS_Y));
static_assert(int(themevar::ITEM_CHECKBOX_SIZE) == int(::ITEM_CHECKBOX_SIZE));
static_assert(int(themevar::ITEM_ICON_OFS_X) == int(::ITEM_ICON_OFS_X));
static_assert(int(themevar::ITEM_ICON_OFS_Y) == int(::ITEM_ICON_OFS_Y));
static_assert(int(themevar::ITEM_ICON_SIZE) == int(::ITEM_ICON_SIZE));
static_assert(int(themevar::ITEM_TEXT_OFS_X) == int(::ITEM_TEXT_OFS_X));
static_assert(int(themevar::ITEM_TEXT_OFS_Y) == int(::ITEM_TEXT_OFS_Y));
static_assert(int(themevar::ITEM_TEXT_DIST_Y) == int(::ITEM_TEXT_DIST_Y));
static_assert(int(themevar::THEME_VAR_COUNT) == int(::THEME_VAR_COUNT));

TEST(ListKeys, IndicesAgreeWithTheUiTables) {
    // The checks are the static_asserts above; this names the case in the test list.
    EXPECT_EQ(lang::STR_INST_EXTRACT, 194);
    EXPECT_EQ(lang::LANG_VAR_COUNT, 404);
}
