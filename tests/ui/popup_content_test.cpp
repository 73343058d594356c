// What the system-information, driver comparison and candidates popups draw and how they size the popup.
#include "tests/matching/manager_fixture.h"
#include "tests/ui/popup_test_util.h"

#include <cstring>

#include "core/format.h"

#include "tests/ui/popup_host_fake.h"
#include "ui/manager_popups.h"
#include "ui/sysinfo_popup.h"

using namespace popup_test;

namespace {

// ---- system information

class SysinfoPopup : public ::testing::Test, public PopupContent {
protected:
    void SetUp() override {
        matchtest::init_state(state, 10, 0, 19041, true);
        state.locale = 0x409;
        state.windir = state.add_wide(u"C:\\Windows\\inf\\");
        state.temp = state.add_wide(u"C:\\Temp");
        state.product = state.add_wide(u"To be filled by O.E.M. Product Name");
        state.model = state.add_wide(u"");
        state.manuf = state.add_wide(u"System Vendor");
        state.cs_model = state.add_wide(u"ThinkPad X1");
        state.cs_manuf = state.add_wide(u"LENOVO");
        state.chassis = 10;
        state.laptop = 1;
        SYSTEM_POWER_STATUS ps{};
        ps.ACLineStatus = 1;
        ps.BatteryFlag = 255;
        ps.BatteryLifePercent = 255;
        ps.BatteryLifeTime = 0xFFFFFFFFu;
        ps.BatteryFullLifeTime = 7200;
        state.battery = state.add_bytes(&ps, sizeof ps);
        uint16_t mon[] = {1, 30, 53};
        state.monitors = state.add_bytes(mon, sizeof mon);
        saved_version = g_settings.virtual_os_version;
        g_settings.virtual_os_version = 0;
    }
    void TearDown() override { g_settings.virtual_os_version = saved_version; }
    // The value drawn beside a label.
    std::u16string value_of(int label) {
        const TextCanvas::Text *l = canvas.find(lang_text(label));
        if (!l)
            return u"<no label>";
        for (const TextCanvas::Text &t : canvas.texts)
            if (t.y == l->y && t.x == l->x + F95)
                return t.text;
        return u"<no value>";
    }
    State state;
    TextCanvas canvas;
    Popup popup{helper_popup_host};
    int saved_version = 0;
};

TEST_F(SysinfoPopup, ShowsTheStatesValuesBesideTheirLabels) {
    popup_sysinfo(state, canvas, popup);
    struct {
        int label;
        std::u16string value;
    } cases[] = {
        {STR_SYSINF_VERSION, u"Windows 10 (10.0.19041)"},
        {STR_SYSINF_CPU_ARCH, u"64-bit"},
        {STR_SYSINF_LOCALE, u"409"},
        {STR_SYSINF_WINDIR, u"C:\\Windows\\inf\\"},
        {STR_SYSINF_TEMP, u"C:\\Temp"},
        {STR_SYSINF_PRODUCT, u"ThinkPad X1"}, // the board's text names no product
        {STR_SYSINF_MODEL, u"ThinkPad X1"},   // the board has no model
        {STR_SYSINF_MANUF, u"LENOVO"},        // a placeholder vendor
        {STR_SYSINF_TYPE, u"Laptop[10]"},
        {STR_SYSINF_AC_STATUS, u"Online"},
        {STR_SYSINF_FLAGS, u"[High][Low][Critical][Charging][No battery]Unknown"},
        {STR_SYSINF_FULLLIFETIME, u"120 mins"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(value_of(c.label), c.value) << c.label;
    // Unknown percent and lifetime are left out.
    EXPECT_EQ(canvas.find(lang_text(STR_SYSINF_CHARGED)), nullptr);
    EXPECT_EQ(canvas.find(lang_text(STR_SYSINF_LIFETIME)), nullptr);

    const TextCanvas::Text *mon = canvas.find(u"30cm x 53cm (24.0 inches) 1.767 widescreen");
    ASSERT_NE(mon, nullptr);
    const TextCanvas::Text *hint = canvas.find(lang_text(STR_SYSINF_MISC));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->color, color(POPUP_CMP_BETTER_COLOR));
    EXPECT_EQ(hint->y, mon->y + 2 * LINE); // after an empty line
    // Headings start at the left, the rows below them at column 10.
    EXPECT_EQ(canvas.find(lang_text(STR_SYSINF_WINDOWS))->x, P);
    EXPECT_EQ(canvas.find(lang_text(STR_SYSINF_VERSION))->x, 10 + P);

    // Width: the value column with its widest value (the battery flags) and the margins; height: down
    // to the hint.
    EXPECT_EQ(popup.width, F95 + 7 * 50 + P + P + 10);
    EXPECT_EQ(popup.height, TOP + hint->y + LINE);

    // A value longer than every line widens the popup instead of being cut off.
    std::u16string longer(80, u'x');
    state.cs_model = state.add_wide(longer.c_str());
    canvas.texts.clear();
    popup_sysinfo(state, canvas, popup);
    EXPECT_EQ(popup.width, F95 + 7 * 80 + P + P + 10);
}

TEST_F(SysinfoPopup, NamesAndMarksFollowTheStateAndTheLanguage) {
    // A board that names itself, a square monitor, a desktop on battery.
    state.product = state.add_wide(u"Z390-A");
    state.model = state.add_wide(u"Rev 1.0");
    state.manuf = state.add_wide(u"ASUSTeK");
    state.laptop = 0;
    SYSTEM_POWER_STATUS ps{};
    ps.ACLineStatus = 0;
    ps.BatteryFlag = 0x9;
    ps.BatteryLifePercent = 57;
    ps.BatteryLifeTime = 600;
    ps.BatteryFullLifeTime = 0xFFFFFFFFu;
    state.battery = state.add_bytes(&ps, sizeof ps);
    uint16_t mon[] = {2, 30, 40, 0, 0};
    state.monitors = state.add_bytes(mon, sizeof mon);
    set_rtl_flag(true);
    popup_sysinfo(state, canvas, popup);
    EXPECT_EQ(value_of(STR_SYSINF_VERSION), u"Windows 10 (10.0.19041)\u200E");
    EXPECT_EQ(value_of(STR_SYSINF_WINDIR), u"C:\\Windows\\inf\\\u200E");
    EXPECT_EQ(value_of(STR_SYSINF_TEMP), u"C:\\Temp\u200E");
    EXPECT_EQ(value_of(STR_SYSINF_PRODUCT), u"Z390-A\u200E");
    EXPECT_EQ(value_of(STR_SYSINF_MODEL), u"Rev 1.0");
    EXPECT_EQ(value_of(STR_SYSINF_MANUF), u"ASUSTeK");
    EXPECT_EQ(value_of(STR_SYSINF_TYPE), u"Desktop[10]");
    EXPECT_EQ(value_of(STR_SYSINF_AC_STATUS), u"Offline");
    EXPECT_EQ(value_of(STR_SYSINF_FLAGS), u"[High][Charging]");
    EXPECT_EQ(value_of(STR_SYSINF_CHARGED), u"57%");
    EXPECT_EQ(value_of(STR_SYSINF_LIFETIME), u"10 mins");
    EXPECT_NE(canvas.find(u"30cm x 40cm (19.7 inches) 1.333 "), nullptr); // not wide
    // A monitor without a height divides by nothing.
    EXPECT_NE(canvas.find(u"0cm x 0cm (0.0 inches) 0.000 "), nullptr);
    // Short values: the indented hint is the widest line (its indent takes the value column back).
    EXPECT_EQ(popup.width, 7 * int(std::u16string(lang_text(STR_SYSINF_MISC)).size()) + P + P + 10);
}

TEST_F(SysinfoPopup, EmulatedVersionsNameTheirRowOrTheScannedName) {
    struct {
        int virtual_version;
        int major, minor, product_type;
        std::u16string name;
    } cases[] = {
        {0, 6, 1, 1, u"Windows 7"},
        {0, 6, 1, 3, u"Windows Server 2008 R2"},
        {0, 9, 9, 1, u"Unknown OS"},          // not in the table
        {1000 + 25, 10, 0, 1, u"Unknown OS"}, // beyond the table's rows
    };
    for (const auto &c : cases) {
        g_settings.virtual_os_version = c.virtual_version;
        state.version_info.dwMajorVersion = DWORD(c.major);
        state.version_info.dwMinorVersion = DWORD(c.minor);
        state.version_info.wProductType = BYTE(c.product_type);
        canvas.texts.clear();
        popup_sysinfo(state, canvas, popup);
        EXPECT_EQ(value_of(STR_SYSINF_VERSION).substr(0, c.name.size() + 1), c.name + u" ")
            << c.virtual_version;
    }
}

// ---- driver comparison and candidates

class RowPopups : public listtest::ListTest, public PopupContent {
protected:
    void SetUp() override { listtest::ListTest::SetUp(); }
    void TearDown() override {
        listtest::ListTest::TearDown();
        theme_set_main_size(0, 0);
    }
    // The installed driver of device i matches id; compatible IDs follow the two hardware IDs.
    void describe(listtest::TestBundle &b, size_t i, const char16_t *id) {
        State &s = b.state;
        Device &d = s.Devices_list[i];
        d.CompatibleIDs = s.add_multi({u"PCI\\CC_0300"});
        d.Mfg = s.add_wide(u"Maker Inc");
        d.Driver = s.add_wide(u"{4d36e968}\\0001");
        d.status = 0x400;
        d.problem = 10;
        if (d.driver_index >= 0) {
            Driver &r = s.Drivers_list[size_t(d.driver_index)];
            r.DriverDesc = s.add_wide(u"Old display driver");
            r.ProviderName = s.add_wide(u"Provider");
            r.DriverDate = s.add_wide(u"1-1-2018");
            r.DriverVersion = s.add_wide(u"1.1.0.0");
            r.MatchingDeviceId = s.add_wide(id);
            r.InfPath = s.add_wide(u"oem3.inf");
            r.InfSection = s.add_wide(u"inst");
            r.InfSectionExt = s.add_wide(u".NTamd64");
        }
    }
    std::vector<const TextCanvas::Text *> in_color(COLORREF c) const {
        std::vector<const TextCanvas::Text *> out;
        for (const TextCanvas::Text &t : canvas.texts)
            if (t.color == c)
                out.push_back(&t);
        return out;
    }
    std::u16string key(int k) const { return lang_text(k); }
    TextCanvas canvas;
    Popup popup{helper_popup_host};
    static constexpr int W = 1000, H = 600;
};

TEST_F(RowPopups, CompareShowsBothDriversAndHighlightsTheBetterValues) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_Video_1.7z");
    int rec = listtest::TestBundle::record(p, "PCI\\VEN_1&DEV_2");
    b.device({u"Display", u"", true, 0, 0, {{&p, rec, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);
    describe(b, 0, u"pci\\ven_1");
    popup.item = 15;
    manager_popup_compare(m, canvas, W, H, popup);

    EXPECT_NE(canvas.find(u"$0015"), nullptr);
    EXPECT_NE(canvas.find(u"drivers\\DP_Video_1.7z"), nullptr);
    EXPECT_NE(canvas.find(u"Display"), nullptr);
    EXPECT_NE(canvas.find(key(STR_HINT_MANUF) + u"Maker Inc"), nullptr);
    EXPECT_NE(canvas.find(u"{4d36e968}\\0001"), nullptr);
    EXPECT_NE(canvas.find(u"The device has the following problem: 10"), nullptr);

    // The IDs sit in the right half; both matching ones are highlighted, case aside.
    const TextCanvas::Text *hw = canvas.find(key(STR_HINT_HARDWAREID));
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->x, W / 2 + P);
    EXPECT_EQ(hw->y, TOP);
    EXPECT_EQ(canvas.find(u"PCI\\VEN_1&DEV_2")->color, color(POPUP_HWID_COLOR));
    EXPECT_EQ(canvas.find(u"PCI\\VEN_1")->color, color(POPUP_HWID_COLOR));
    EXPECT_EQ(canvas.find(u"PCI\\CC_0300")->color, color(POPUP_TEXT_COLOR));
    EXPECT_NE(canvas.find(key(STR_HINT_COMPID)), nullptr);

    // Installed driver left, candidate right, on the same line.
    const TextCanvas::Text *inst = canvas.find(key(STR_HINT_INSTDRV));
    const TextCanvas::Text *avail = canvas.find(key(STR_HINT_AVAILDRV));
    ASSERT_TRUE(inst && avail);
    EXPECT_EQ(inst->y, avail->y);
    EXPECT_EQ(inst->x, P);
    EXPECT_EQ(avail->x, W / 2 + P);
    EXPECT_NE(canvas.find(key(STR_HINT_ID) + u"PCI\\VEN_1"), nullptr); // upper-cased
    EXPECT_NE(canvas.find(key(STR_HINT_INF) + u"oem3.inf"), nullptr);
    EXPECT_NE(canvas.find(key(STR_HINT_SECTION) + u"inst.NTamd64"), nullptr);

    // The candidate is newer and its ID comes first in the device's list.
    const COLORREF better = color(POPUP_CMP_BETTER_COLOR);
    EXPECT_EQ(canvas.find(key(STR_HINT_DATE) + u"1-1-2018")->color, color(POPUP_TEXT_COLOR));
    const TextCanvas::Text *cand_date = canvas.find_prefix(key(STR_HINT_DATE) + u"1/1/2020");
    ASSERT_NE(cand_date, nullptr);
    EXPECT_EQ(cand_date->color, better);
    EXPECT_EQ(canvas.find(key(STR_HINT_ID) + u"PCI\\VEN_1&DEV_2")->color, better);

    // A rule under the columns and one between them; the popup takes twice the widest line.
    ASSERT_EQ(canvas.lines.size(), 2u);
    EXPECT_EQ(canvas.lines[0].x1, 0);
    EXPECT_EQ(canvas.lines[0].x2, W);
    EXPECT_EQ(canvas.lines[0].y1, inst->y - LINE / 2);
    EXPECT_EQ(canvas.lines[1].x1, W / 2);
    EXPECT_EQ(canvas.lines[1].y2, H);
    size_t widest = 0;
    int bottom = 0;
    for (const TextCanvas::Text &t : canvas.texts) {
        widest = std::max(widest, t.text.size());
        bottom = std::max(bottom, t.y + LINE);
    }
    EXPECT_EQ(popup.width, 4 * P + 2 * 7 * int(widest) + 20);
    EXPECT_EQ(popup.height, TOP + bottom);
}

TEST_F(RowPopups, CompareInARightToLeftLanguage) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_Video_1.7z");
    int rec = listtest::TestBundle::record(p, "PCI\\VEN_1&DEV_2");
    b.device({u"Display", u"", true, 0, 0, {{&p, rec, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);
    describe(b, 0, u"pci\\ven_1");
    set_rtl_flag(true);
    popup.item = 15;
    manager_popup_compare(m, canvas, W, H, popup);
    // IDs and paths keep their order behind a right-to-left mark; the device's IDs end 30 pixels
    // before the right edge of their column.
    EXPECT_NE(canvas.find(key(STR_HINT_ID) + u"\u200FPCI\\VEN_1"), nullptr);
    EXPECT_NE(canvas.find(key(STR_HINT_INF) + u"\u200Foem3.inf"), nullptr);
    const TextCanvas::Text *id = canvas.find(u"PCI\\VEN_1&DEV_2");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->x + 7 * 15, W / 2 + (W / 2 + 10 + P) - 30);
}

TEST_F(RowPopups, CompareWithoutInstalledDriverOrCandidate) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_Video_1.7z");
    int rec = listtest::TestBundle::record(p, "PCI\\VEN_1&DEV_2");
    b.device({u"No driver", u"", false, 0, 0, {{&p, rec, 0x21}}});
    b.device({u"Nothing found", u"", true, 0, STATUS_NF_MISSING, {}});
    listtest::TestList m;
    build(m, b, 1186 | FILTER_SHOW_NF_MISSING);
    describe(b, 0, u"");
    describe(b, 1, u"pci\\ven_1");

    popup.item = 15;
    manager_popup_compare(m, canvas, W, H, popup);
    EXPECT_NE(canvas.find(key(STR_SHOW_MISSING)), nullptr);
    EXPECT_NE(canvas.find(key(STR_HINT_AVAILDRV)), nullptr);
    EXPECT_TRUE(in_color(color(POPUP_CMP_BETTER_COLOR)).empty()); // nothing to be better than
    EXPECT_EQ(canvas.find(u"PCI\\VEN_1&DEV_2")->color, color(POPUP_HWID_COLOR));

    canvas = TextCanvas();
    size_t row = 0;
    for (size_t i = SLOT_COUNT; i < m.item_count(); i++)
        if (m.item(i).devicematch && m.item(i).devicematch->device == &b.state.Devices_list[1])
            row = i;
    ASSERT_NE(row, 0u);
    popup.item = int64_t(row);
    manager_popup_compare(m, canvas, W, H, popup);
    EXPECT_EQ(canvas.find(key(STR_HINT_DRP)), nullptr);
    EXPECT_EQ(canvas.find(key(STR_HINT_AVAILDRV)), nullptr);
    EXPECT_NE(canvas.find(u"Old display driver"), nullptr);
    EXPECT_EQ(canvas.find(u"PCI\\VEN_1")->color, color(POPUP_HWID_COLOR));

    // Fixed rows have no comparison.
    canvas = TextCanvas();
    popup.item = SLOT_RESTOREPOINT;
    manager_popup_compare(m, canvas, W, H, popup);
    EXPECT_TRUE(canvas.texts.empty());
}

TEST_F(RowPopups, CandidatesLineUpInColumnsAndMarkTheHoveredRow) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_Video_1.7z");
    Driverpack &q = b.pack(u"DP_Video_Long_Name_2.7z");
    int r0 = listtest::TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1);
    int r1 = listtest::TestBundle::record(q, "PCI\\VEN_1", 2);
    b.device({u"Display", u"", true, 0, 0, {{&p, r0, 0x21}, {&q, r1, 0x22, 0}}}); // the second is invalid
    listtest::TestList m;
    build(m, b, 1186);
    describe(b, 0, u"pci\\ven_1");
    m.manager_expand(15, 0);
    std::vector<size_t> cands;
    for (size_t i = SLOT_COUNT; i < m.item_count(); i++)
        if (m.item(i).hwidmatch && !(m.item(i).kind & ROW_PACKNAME))
            cands.push_back(i);
    ASSERT_EQ(cands.size(), 2u);
    desk.screen = RECT{0, 0, 4000, 1000};
    popup.item = int64_t(cands[1]);
    manager_popup_hwids(m, canvas, W, H, popup);

    // The installed line first (numbered with the hovered row), then one line per candidate.
    auto number = [](size_t i) { return wfmt_string(u"$%04d", int(i)); };
    const TextCanvas::Text *inst = canvas.find(number(cands[1]));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->y, TOP + LINE);
    EXPECT_NE(canvas.find(u"| oem3.inf"), nullptr); // windir is empty in this State
    // Headings in the text colour, whatever colour the measured rows had.
    EXPECT_EQ(canvas.find(key(STR_HINT_INSTDRV))->color, color(POPUP_TEXT_COLOR));
    const TextCanvas::Text *avail = canvas.find(key(STR_HINT_AVAILDRVS));
    ASSERT_NE(avail, nullptr);
    EXPECT_EQ(avail->y, inst->y + LINE);
    std::vector<const TextCanvas::Text *> first;
    for (size_t i : cands)
        for (const TextCanvas::Text &t : canvas.texts)
            if (t.text == number(i) && t.y > avail->y)
                first.push_back(&t);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1]->y, first[0]->y + LINE);

    // Cells after the driverpack column start at the same x in both rows, although the packs'
    // names differ in length: the measuring pass widened the column for both.
    auto cell_x = [&](int y, const std::u16string &prefix) {
        for (const TextCanvas::Text &t : canvas.texts)
            if (t.y == y && t.text.rfind(prefix, 0) == 0)
                return t.x;
        return -1;
    };
    auto checkvalue = [&](int y) {
        int pack = cell_x(y, u"| drivers\\");
        int best = -1;
        for (const TextCanvas::Text &t : canvas.texts)
            if (t.y == y && t.x > pack && (best < 0 || t.x < best))
                best = t.x;
        return best;
    };
    EXPECT_EQ(checkvalue(first[0]->y), checkvalue(first[1]->y));
    EXPECT_GT(checkvalue(first[0]->y), 0);

    // The hovered candidate's band is filled across the popup.
    ASSERT_EQ(canvas.fills.size(), 1u);
    EXPECT_EQ(canvas.fills[0].y1, first[1]->y);
    EXPECT_EQ(canvas.fills[0].y2, first[1]->y + LINE);
    EXPECT_EQ(canvas.fills[0].x1, P);
    EXPECT_EQ(canvas.fills[0].x2, W - P);
    EXPECT_EQ(canvas.fills[0].color, color(POPUP_LST_SELECTED_COLOR));
    EXPECT_EQ(canvas.find(key(STR_HINT_SCROLL)), nullptr);
    EXPECT_EQ(popup.height, first[1]->y + LINE + TOP);

    // Narrower than the table: the scroll hint; scrolled, everything moves left.
    desk.screen = RECT{0, 0, 300, 1000};
    canvas = TextCanvas();
    popup.scrolloffset = -50;
    manager_popup_hwids(m, canvas, W, H, popup);
    EXPECT_NE(canvas.find(key(STR_HINT_SCROLL)), nullptr);
    EXPECT_EQ(canvas.find(key(STR_HINT_INSTDRV))->x, -50 + P);
    EXPECT_EQ(canvas.fills[0].x1, -50 + P);
}

} // namespace
