// The theme-variable and language-key tables, the tables that point into them, and the built-in texts.
#include <set>

#include "core/format.h"
#include "core/system.h"
#include "core/version.h"
#include "core/wstring.h"
#include "tests/ui/vault_test_util.h"
#include "ui/app_stores.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"

using namespace vault_test;

namespace {

#define NAME_ENTRY(name) VaultVar(u"" #name),
struct FreshTheme {
    VaultVar v[THEME_VAR_COUNT] = {CRVN_THEME_VARS(NAME_ENTRY, NAME_ENTRY)};
};
struct FreshLang {
    VaultVar v[LANG_VAR_COUNT] = {VaultVar(u""), CRVN_LANG_KEYS(NAME_ENTRY)};
};
#undef NAME_ENTRY

std::u16string name_of(int i) {
    return theme_vars[i].name;
}

TEST(VaultTables, ThemeTableHas780UniqueNamesInGroupOrder) {
    std::set<std::u16string> names;
    for (int i = 0; i < THEME_VAR_COUNT; i++)
        names.insert(theme_vars[i].name);
    EXPECT_EQ(names.size(), 780u);
    EXPECT_EQ(name_of(0), u"THEME_NAME");
    EXPECT_EQ(name_of(THEMEVAR_none), u"none");
    EXPECT_EQ(name_of(THEMEVAR_vtile_hstra + 1), u"FONT_NAME");
    EXPECT_EQ(name_of(THEME_VAR_COUNT - 1), u"DRVITEM_TEXT2_COLOR_NS");
    EXPECT_EQ(name_of(PANEL3_INSIDE_COLOR_H), u"PANEL3_INSIDE_COLOR_H");
    EXPECT_EQ(name_of(DRVITEM_BITMAP_FILL_BN), u"DRVITEM_BITMAP_FILL_BN");
    EXPECT_EQ(PANEL1_OFSX - PANEL_OFSX, PANEL_GROUP_SIZE);
    EXPECT_EQ(DRVITEM_INSIDE_COLOR_IF - DRVITEM_INSIDE_COLOR, ITEMSTYLE_GROUP_SIZE);
    EXPECT_EQ(DRVITEM_INSIDE_COLOR_IF_H - DRVITEM_INSIDE_COLOR_IF, BOX_GROUP_SIZE);
    EXPECT_EQ(PANEL_INSIDE_COLOR_H - PANEL_INSIDE_COLOR, BOX_GROUP_SIZE);
}

TEST(VaultTables, BoxTableNamesTheGroupsOfEachBoxId) {
    // Box ids in order; "P" or "P_H" for panels and buttons, "DRVITEM_XX[_H]" for row kinds.
    const char *ids[BOX_COUNT] = {
        "MAINWND",    "POPUP",        "PROGR",      "PANEL",        "PANEL_H",    "PANEL1",
        "PANEL1_H",   "PANEL2",       "PANEL2_H",   "PANEL3",       "PANEL3_H",   "PANEL4",
        "PANEL4_H",   "PANEL5",       "PANEL5_H",   "PANEL6",       "PANEL6_H",   "PANEL7",
        "PANEL7_H",   "PANEL8",       "PANEL8_H",   "PANEL9",       "PANEL9_H",   "PANEL10",
        "PANEL10_H",  "PANEL11",      "PANEL11_H",  "PANEL12",      "PANEL12_H",  "PANEL13",
        "PANEL13_H",  "BUTTON",       "BUTTON_H",   "DRVLIST",      "DRVITEM",    "DRVITEM_H",
        "DRVITEM_BN", "DRVITEM_BN_H", "DRVITEM_SN", "DRVITEM_SN_H", "DRVITEM_WN", "DRVITEM_WN_H",
        "DRVITEM_BC", "DRVITEM_BC_H", "DRVITEM_SC", "DRVITEM_SC_H", "DRVITEM_WC", "DRVITEM_WC_H",
        "DRVITEM_BO", "DRVITEM_BO_H", "DRVITEM_SO", "DRVITEM_SO_H", "DRVITEM_WO", "DRVITEM_WO_H",
        "DRVITEM_MS", "DRVITEM_MS_H", "DRVITEM_IN", "DRVITEM_IN_H", "DRVITEM_DP", "DRVITEM_DP_H",
        "DRVITEM_NM", "DRVITEM_NM_H", "DRVITEM_NU", "DRVITEM_NU_H", "DRVITEM_NS", "DRVITEM_NS_H",
        "DRVITEM_VR", "DRVITEM_VR_H", "DRVITEM_IF", "DRVITEM_IF_H", "DRVITEM_D0", "DRVITEM_D0_H",
        "DRVITEM_D1", "DRVITEM_D1_H", "DRVITEM_D2", "DRVITEM_D2_H", "DRVITEM_DE", "DRVITEM_DE_H",
        "PROGR_S",    "KBHLT",        "DRVITEM_IU", "DRVITEM_IU_H", "DRVITEM_PN", "DRVITEM_PN_H"};
    for (int id = 0; id < BOX_COUNT; id++) {
        std::string g = ids[id], prefix = g, suffix;
        if (g.rfind("DRVITEM_", 0) == 0) {
            prefix = "DRVITEM";
            suffix = g.substr(7);
        } else if (g.size() > 2 && g.compare(g.size() - 2, 2, "_H") == 0) {
            prefix = g.substr(0, g.size() - 2);
            suffix = "_H";
        }
        SCOPED_TRACE(g);
        EXPECT_EQ(utf8(name_of(box_table[id])), prefix + "_INSIDE_COLOR" + suffix);
        EXPECT_EQ(utf8(name_of(box_table[id] + BOX_BITMAP_FILENAME)), prefix + "_BITMAP_FILENAME" + suffix);
    }
}

TEST(VaultTables, IconAndPanelTablesPointAtTheirVariables) {
    const char16_t *icons[ICON_COUNT] = {
        u"ITEM_EXPAND_UP",          u"ITEM_EXPAND_UP_H",        u"ITEM_EXPAND_DOWN",
        u"ITEM_EXPAND_DOWN_H",      u"BUTTON_BITMAP_UNCHECKED", u"BUTTON_BITMAP_UNCHECKED_H",
        u"BUTTON_BITMAP_CHECKED",   u"BUTTON_BITMAP_CHECKED_H", u"ITEM_BITMAP_UNCHECKED",
        u"ITEM_BITMAP_UNCHECKED_H", u"ITEM_BITMAP_CHECKED",     u"ITEM_BITMAP_CHECKED_H"};
    for (int i = 0; i < ICON_COUNT; i++)
        EXPECT_EQ(name_of(icon_table[i]), icons[i]);

    // The widget tree's panel rows: {panel, group offset from PANEL_OFSX, box id}.
    struct Row {
        int panel, offset, box;
    } rows[] = {{1, 18, 5},    {3, 54, 9},    {2, 36, 7},  {9, 162, 21}, {10, 180, 23},
                {11, 198, 25}, {4, 72, 11},   {5, 90, 13}, {6, 108, 15}, {7, 126, 17},
                {12, 216, 27}, {13, 234, 29}, {8, 144, 19}};
    for (const Row &r : rows) {
        std::u16string p = u"PANEL" + u16(std::to_string(r.panel));
        EXPECT_EQ(name_of(PANEL_OFSX + r.offset), p + u"_OFSX");
        EXPECT_EQ(name_of(PANEL_OFSX + r.offset + 4), p + u"_INSIDE_COLOR");
        EXPECT_EQ(box_table[r.box], PANEL_OFSX + r.offset + 4);
        EXPECT_EQ(box_table[r.box + 1], PANEL_OFSX + r.offset + 4 + BOX_GROUP_SIZE);
    }
}

TEST(VaultTables, LanguageIndexZeroIsReservedAndHintsFollowTheirCaptions) {
    EXPECT_EQ(LANG_VAR_COUNT, 404);
    EXPECT_EQ(std::u16string(lang_vars[STR_NONE].name), u"");
    EXPECT_EQ(std::u16string(lang_vars[1].name), u"STR_LANG_NAME");
    EXPECT_EQ(std::u16string(lang_vars[LANG_VAR_COUNT - 1].name), u"STR_USBWIZ_PROGR_DELETING");
    int hints = 0;
    for (int i = 1; i < LANG_VAR_COUNT; i++) {
        std::u16string n = lang_vars[i].name;
        if (n.size() > 2 && n.compare(n.size() - 2, 2, u"_H") == 0) {
            hints++;
            EXPECT_EQ(std::u16string(lang_vars[i - 1].name), n.substr(0, n.size() - 2)) << utf8(n);
        }
    }
    EXPECT_EQ(hints, 40);
}

TEST(VaultTables, LiteralLanguageIndicesNameTheirKeys) {
    const std::pair<int, const char16_t *> literal[] = {
        {194, u"STR_INST_EXTRACT"},    {195, u"STR_INST_INSTALL"},      {196, u"STR_INST_OK"},
        {197, u"STR_INST_REBOOT"},     {198, u"STR_INST_FAILED"},       {199, u"STR_INST_INSTALLING"},
        {200, u"STR_INST_COMPLITED"},  {201, u"STR_INST_COMPLITED_RB"}, {202, u"STR_INST_CLOSE"},
        {203, u"STR_EXTR_EXTRACTING"}, {204, u"STR_EXTR_OK"},           {205, u"STR_EXTR_FAILED"},
        {206, u"STR_INST_STOPPING"},   {210, u"STR_RESTOREPOINT"},      {216, u"STR_REST_CREATING"},
        {217, u"STR_REST_CREATED"},    {218, u"STR_REST_FAILED"},       {219, u"STR_RESTOREPOINTS_DISABLED"}};
    for (const auto &[index, name] : literal)
        EXPECT_EQ(std::u16string(lang_vars[index].name), name) << index;
    static_assert(STR_INST_EXTRACT == 194 && STR_RESTOREPOINTS_DISABLED == 219);
    // The device status texts are reached as STR_STATUS_NOTPRESENT + status class (0 to 5).
    EXPECT_EQ(STR_STATUS_STOPPED, STR_STATUS_NOTPRESENT + 5);
    // Readers outside the table get an empty text or 0, never a stray pointer.
    EXPECT_EQ(std::u16string(lang_text(LANG_VAR_COUNT)), u"");
    EXPECT_EQ(std::u16string(lang_text(-1)), u"");
    EXPECT_EQ(theme_num(THEME_VAR_COUNT), 0);
    EXPECT_EQ(std::u16string(theme_text(-5)), u"");
}

class VaultBuiltin : public VaultFixture {};

TEST_F(VaultBuiltin, ThemeAssignsEveryVariableWithTheGivenValues) {
    auto t = std::make_unique<FreshTheme>();
    std::unique_ptr<VaultTheme> s(create_theme_vault(t->v, THEME_VAR_COUNT, RES_THEME_DEFAULT));
    EXPECT_EQ(t->v[FONT_SIZE].type(), 0); // nothing is loaded before the theme is applied
    s->switchTo(-1);
    for (int i = 0; i < THEME_VAR_COUNT; i++)
        EXPECT_GE(t->v[i].type(), 1) << utf8(t->v[i].name);
    auto num = [&](int i) { return t->v[i].num(); };
    auto txt = [&](int i) { return std::u16string(t->v[i].text()); };
    EXPECT_EQ(txt(THEME_NAME), u"Metro");
    EXPECT_EQ(txt(FONT_NAME), u"Tahoma");
    EXPECT_EQ(num(FONT_SIZE), 14);
    EXPECT_EQ(num(MAINWND_WX), 1094);
    EXPECT_EQ(num(MAINWND_INSIDE_COLOR), 0xA04020);
    EXPECT_EQ(num(MAINWND_BITMAP_FILL), 3);
    EXPECT_EQ(num(THEMEVAR_vtile_hstra), 22);
    const int ofsy[13] = {10, 199, 84, 266, 361, 524, 621, -24, 202, 221, 244, 609, -80};
    for (int n = 0; n < 13; n++)
        EXPECT_EQ(num(PANEL1_OFSY + n * PANEL_GROUP_SIZE), ofsy[n]) << n + 1;
    EXPECT_EQ(num(PANEL2_WY), 72);
    EXPECT_EQ(num(PANEL10_WY), 17);
    EXPECT_EQ(num(PANEL5_WY), 22);
    EXPECT_EQ(num(DRVLIST_BITMAP_ANCHOR), 3);
    EXPECT_EQ(txt(DRVLIST_BITMAP_FILENAME), u"RES_211");
    EXPECT_EQ(txt(ITEM_EXPAND_DOWN_H), u"RES_208");
    EXPECT_EQ(txt(BUTTON_BITMAP_CHECKED_H), u"metro\\checked.webp");
    EXPECT_EQ(txt(ITEM_BITMAP_UNCHECKED), u"metro\\unchecked.webp");
    // PANEL4 refers forward to the PANEL9 group; one load of the defaults already gets it right.
    EXPECT_EQ(t->v[PANEL4_OUTLINE_ROUND].type(), 10 + PANEL9_OUTLINE_ROUND);
    EXPECT_EQ(num(PANEL4_OUTLINE_ROUND), num(PANEL9_OUTLINE_ROUND));
    EXPECT_NE(num(PANEL9_OUTLINE_ROUND), 0);
    EXPECT_EQ(num(PANEL11_INSIDE_COLOR_H), num(PANEL9_INSIDE_COLOR_H));
}

TEST_F(VaultBuiltin, ThemeFileSettingTheBaseColourRecoloursReferringPanels) {
    auto t = std::make_unique<FreshTheme>();
    std::unique_ptr<VaultTheme> s(create_theme_vault(t->v, THEME_VAR_COUNT, RES_THEME_DEFAULT));
    write_bytes(data("themes/blue.txt"), "THEME_NAME = \"Blue\"\nPANEL_INSIDE_COLOR = 0x123456\n");
    FakeCombobox combo;
    s->enumFiles(&combo, u"themes");
    ASSERT_EQ(combo.items, std::vector<std::u16string>{u"Blue"});
    s->switchTo(0);
    for (int n = 1; n <= 13; n++) {
        int i = PANEL1_INSIDE_COLOR + (n - 1) * PANEL_GROUP_SIZE;
        bool refers = t->v[i].type() == 10 + PANEL_INSIDE_COLOR;
        if (refers) {
            EXPECT_EQ(t->v[i].num(), 0x123456) << n;
        }
        if (n == 1 || n == 3 || n == 13) {
            EXPECT_TRUE(refers) << n;
        }
        if (n == 9 || n == 10 || n == 11) {
            EXPECT_NE(t->v[i].num(), 0x123456) << n;
        }
    }
    s->switchTo(-1);
    EXPECT_NE(t->v[PANEL1_INSIDE_COLOR].num(), 0x123456);
}

TEST_F(VaultBuiltin, EnglishAssignsEveryKeyWithTheConversionsCallersNeed) {
    auto l = std::make_unique<FreshLang>();
    std::unique_ptr<VaultLang> s(create_lang_vault(l->v, LANG_VAR_COUNT, RES_LANG_ENGLISH));
    EXPECT_EQ(logged(), "");
    for (int i = 1; i < LANG_VAR_COUNT; i++)
        EXPECT_GE(l->v[i].type(), 1) << utf8(l->v[i].name);
    EXPECT_EQ(l->v[STR_NONE].type(), 0);
    auto txt = [&](int i) { return std::u16string(l->v[i].text()); };
    EXPECT_EQ(txt(STR_LANG_NAME), u"English");
    EXPECT_EQ(l->v[STR_LANG_CODE].num(), 9);
    EXPECT_EQ(l->v[STR_LANG_GROUP].num(), 1);
    EXPECT_EQ(l->v[STR_RTL].num(), 0);
    EXPECT_EQ(txt(STR_SYSINF_WINDIR), u"%windir%\\inf");
    EXPECT_EQ(txt(STR_OF), u" of ");
    EXPECT_EQ(txt(STR_STATUS_NOTSIGNED), u" (not signed)");
    EXPECT_EQ(txt(STR_INST_FAILED), u"Failed to install, error ");
    EXPECT_EQ(txt(STR_OPTION_OK_BUTTON), txt(STR_UPD_BTN_OK));
    EXPECT_EQ(l->v[STR_OPTION_ONLYUPDATES].type(), 10 + STR_UPD_ONLYUPDATES);
    EXPECT_EQ(txt(STR_INST_QUIT_MSG), u"Are you sure you want to interrupt installation?");

    // The snapshot filter list: two pairs, then an empty string.
    const char16_t *f = l->v[STR_OPENSNAPSHOT].text();
    std::vector<std::u16string> parts;
    for (; *f; f += parts.back().size() + 1)
        parts.emplace_back(f);
    EXPECT_EQ(parts,
              (std::vector<std::u16string>{u"Snapshot files (*.snp)", u"*.snp", u"All files", u"*.*"}));

    const std::pair<int, const char16_t *> formats[] = {{STR_STATUS_DEVPROBLEM, u"%d"},
                                                        {STR_INST_EXTRACT, u"%d"},
                                                        {STR_UPD_TOTALSIZE, u"%d"},
                                                        {STR_UPD_TOTALAVAIL, u"%d"},
                                                        {STR_UPD_AVAIL1, u"%d"},
                                                        {STR_UPD_AVAIL2, u"%d"},
                                                        {STR_UPD_AVAIL3, u"%d%d"},
                                                        {STR_UPD_PROGRES, u"%s%s%d"},
                                                        {STR_UPD_CHECKINGFILES, u"%s%s%d"},
                                                        {STR_DWN_DOWNLOADED_F, u"%s%s%d"},
                                                        {STR_DWN_SEEDING, u"%s%s"},
                                                        {STR_DWN_SEEDS_F, u"%d%d"},
                                                        {STR_DWN_WASTED_F, u"%s%s"},
                                                        {STR_STATUS_NOTPRESENT, u""},
                                                        {STR_STATUS_RUNNING, u""},
                                                        {STR_INSTALL, u""},
                                                        {STR_EXTR_EXTRACTING, u""}};
    for (const auto &[key, conv] : formats)
        EXPECT_EQ(fmt_signature(l->v[key].text()), fmt_signature(conv)) << utf8(l->v[key].name);
    // Every built-in text is plain ASCII, as the resource is widened byte by byte.
    std::string raw = read_source("resources/lang_english.txt") + read_source("resources/theme_default.txt");
    for (unsigned char c : raw)
        ASSERT_LT(c, 0x80);
}

} // namespace

namespace {

TEST_F(VaultBuiltin, ProgramResourcesHoldTheBuiltInTexts) {
    vault_set_resource_source(nullptr);
    for (auto [number, file] : {std::pair{RES_THEME_DEFAULT, "resources/theme_default.txt"},
                                std::pair{RES_LANG_ENGLISH, "resources/lang_english.txt"}}) {
        const void *data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(System::get_resource(number, &data, &size)) << number;
        std::string res(static_cast<const char *>(data), size), plain;
        for (char c : res)
            if (c != '\r')
                plain += c;
        EXPECT_EQ(plain, read_source(file)) << number;
    }
    auto l = std::make_unique<FreshLang>();
    std::unique_ptr<VaultLang> s(create_lang_vault(l->v, LANG_VAR_COUNT, RES_LANG_ENGLISH));
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(std::u16string(l->v[STR_LANG_ID].text()), u"English");
    EXPECT_EQ(l->v[STR_LANG_CODE].num(), 9); // the CR of each CR LF line end counts as a blank
}

} // namespace

// The run's text stores give missing dates and versions the language's "Unknown", and take it back
// when the language store goes.
TEST(TextStoresTest, MissingDatesAndVersionsReadTheLanguagesUnknown) {
    Version v;
    v.setDate(1, 1, 999);
    v.ver1 = -1;
    WStringShort date, version;
    {
        TextStores stores;
        v.str_date(date, true);
        v.to_text(version);
        EXPECT_EQ(std::u16string(date.Get()), u"Unknown");
        EXPECT_EQ(std::u16string(version.Get()), u"Unknown");
    }
    v.str_date(date, true);
    EXPECT_EQ(std::u16string(date.Get()), u"");
}
