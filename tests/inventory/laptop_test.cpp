// The laptop rule, monitor sizes, the EDID id and the copy of another State's board facts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "inventory/state.h"
#include "inventory/sysinfo.h"

namespace {

void set_monitors(State &st, const std::vector<std::pair<int, int>> &hw) {
    std::vector<uint16_t> block = {uint16_t(hw.size())};
    for (auto [h, w] : hw) {
        block.push_back(uint16_t(h));
        block.push_back(uint16_t(w));
    }
    st.monitors = st.add_bytes(block.data(), 2 * block.size());
}

void set_battery(State &st, uint8_t flag) {
    SYSTEM_POWER_STATUS ps = {1, flag, 255, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    st.battery = st.add_bytes(&ps, sizeof ps);
}

} // namespace

TEST(Laptop, RuleTable) {
    const uint8_t battery = 8, no_battery = 128;
    struct Case {
        const char *name;
        int chassis;
        uint8_t battery_flag;
        bool ac_adapter;
        std::vector<std::pair<int, int>> monitors; // height, width in cm
        int laptop;
    } cases[] = {
        {"desktop chassis", 3, battery, true, {}, 0},
        {"notebook chassis", 10, no_battery, false, {{30, 53}}, 1},
        {"17-inch wide with battery", 0, battery, false, {{21, 38}}, 1},
        {"19-inch wide with battery", 0, battery, false, {{24, 42}}, 0},
        {"17-inch wide without battery", 0, no_battery, false, {{21, 38}}, 0},
        {"17-inch wide with an AC adapter", 0, no_battery, true, {{21, 38}}, 1},
        {"no monitor with battery", 9, battery, false, {}, 1},
        {"no monitor with an AC adapter", 0, no_battery, true, {}, 1},
        {"no monitor, no power device", 0, no_battery, false, {}, 0},
        {"small square monitor", 0, battery, false, {{27, 34}}, 0},
        // Two monitors of equal whole inches, the second wide: the second is chosen.
        {"two 13-inch, the second wide", 0, battery, false, {{23, 26}, {19, 30}}, 1},
        // The smaller one decides even when it comes last.
        {"big wide then small square", 0, battery, false, {{30, 53}, {20, 25}}, 0},
        {"zero height", 0, battery, false, {{0, 30}}, 0},
    };
    for (const Case &c : cases) {
        State st;
        st.chassis = c.chassis;
        set_battery(st, c.battery_flag);
        set_monitors(st, c.monitors);
        Device d;
        d.HardwareID = st.add_multi({u"ACPI\\PNP0C0A"});
        st.Devices_list.push_back(d);
        if (c.ac_adapter) {
            Device ac;
            ac.HardwareID = st.add_multi({u"ACPI\\ACPI0003", u"*acpi0003"});
            st.Devices_list.push_back(ac);
        }
        st.detect_laptop();
        EXPECT_EQ(st.laptop, c.laptop) << c.name;
        EXPECT_EQ(st.isLaptop(), c.laptop == 1) << c.name;
    }
}

TEST(Laptop, StateWithoutBatteryBlockHasNoBattery) {
    State st;
    st.detect_laptop();
    EXPECT_EQ(st.laptop, 0);
    EXPECT_EQ(st.power_status().BatteryFlag, 255);
}

TEST(Monitors, SizesAndRatios) {
    MonitorSize m{30, 53};
    EXPECT_NEAR(m.diagonal_in(), 23.98, 0.01);
    EXPECT_NEAR(m.ratio(), 53.0 / 30.0, 1e-9);
    EXPECT_TRUE(is_wide_monitor(m));
    MonitorSize square{27, 34};
    EXPECT_FALSE(is_wide_monitor(square));
    MonitorSize flat{0, 30};
    EXPECT_EQ(flat.ratio(), 0.0);
    EXPECT_FALSE(is_wide_monitor(flat));

    State st;
    set_monitors(st, {{30, 53}, {0, 20}});
    ASSERT_EQ(st.monitor_list().size(), 2u);
    EXPECT_EQ(st.monitor_list()[1].width, 20);
    // A block whose count runs past the pool gives no monitors.
    uint16_t bad[2] = {50, 30};
    st.monitors = st.add_bytes(bad, sizeof bad);
    EXPECT_TRUE(st.monitor_list().empty());
}

TEST(Edid, PnpIdFromManufacturerAndProductBytes) {
    uint8_t edid[128] = {};
    // "DEL" = 4, 5, 12: 00100 00101 01100 -> 0x10AC; product code 0x4093 stored low byte first.
    edid[8] = 0x10;
    edid[9] = 0xAC;
    edid[10] = 0x93;
    edid[11] = 0x40;
    EXPECT_EQ(edid_pnp_id(edid), u"DEL4093");
    edid[8] = 0x4C; // "SAM" = 19, 1, 13
    edid[9] = 0x2D;
    edid[10] = 0x0F;
    edid[11] = 0x0C;
    EXPECT_EQ(edid_pnp_id(edid), u"SAM0C0F");
}

TEST(SlowFacts, CopyTakesTextsAndChassis) {
    State prev;
    prev.manuf = prev.add_wide(u"To Be Filled By O.E.M.");
    prev.product = prev.add_wide(u"Z390 Product");
    prev.model = prev.add_wide(u"Board");
    prev.cs_manuf = prev.add_wide(u"Micro-Star International Co., Ltd.");
    prev.cs_model = prev.add_wide(u"MS-7B51");
    prev.chassis = 10;
    g_timers[time_sysinfo] = 77;

    State st;
    st.getsysinfo_slow2(prev);
    EXPECT_EQ(std::u16string(st.text(st.manuf)), u"To Be Filled By O.E.M.");
    EXPECT_EQ(std::u16string(st.getProduct()), u"MS-7B51"); // "Product" in the board text
    EXPECT_EQ(std::u16string(st.getModel()), u"Board");
    EXPECT_EQ(st.chassis, 10);
    EXPECT_EQ(g_timers[time_sysinfo], 0u);
}

TEST(SlowFacts, ManufacturerFallsBackForPlaceholderBoardTexts) {
    struct Case {
        const char16_t *board;
        const char16_t *want;
    } cases[] = {
        {u"ASUSTeK COMPUTER INC.", u"ASUSTeK COMPUTER INC."},
        {u"System Vendor", u"Dell Inc."},
        {u"QUANTA", u"Dell Inc."},
        {u"", u""},
    };
    for (const Case &c : cases) {
        State st;
        st.manuf = st.add_wide(c.board);
        st.cs_manuf = st.add_wide(u"Dell Inc.");
        EXPECT_EQ(std::u16string(st.getManuf()), c.want);
    }
}

TEST(StateClear, DropsEveryPoolOffsetWithThePool) {
    State st;
    set_battery(st, 8);
    set_monitors(st, {{30, 53}});
    st.manuf = st.add_wide(u"Board maker");
    st.windir = st.add_wide(u"C:\\Windows\\inf\\");
    st.Devices_list.resize(2);
    st.Drivers_list.resize(1);
    st.inf_list[inf_cache_key(u"a")] = InfCacheEntry();
    st.version_info.dwMajorVersion = 10;
    st.clear();
    EXPECT_EQ(st.pool_size(), 2u);
    EXPECT_TRUE(st.Devices_list.empty());
    EXPECT_TRUE(st.Drivers_list.empty());
    EXPECT_TRUE(st.inf_list.empty());
    EXPECT_EQ(st.manuf, 0u);
    EXPECT_EQ(st.windir, 0u);
    EXPECT_EQ(st.battery, 0u);
    EXPECT_TRUE(st.monitor_list().empty());
    EXPECT_EQ(int(st.version_info.dwMajorVersion), 10); // the rest of the head stays
    // New texts never overlap what a stale offset would have named.
    uint32_t ofs = st.add_wide(u"x");
    EXPECT_EQ(std::u16string(st.text(ofs)), u"x");
}

TEST(InfCache, KeysOfThePathAndOfAnEmptyIdDiffer) {
    std::u16string path = u"C:\\Windows\\inf\\oem3.inf";
    EXPECT_NE(inf_cache_key(path), inf_cache_key(path, u""));
    EXPECT_NE(inf_cache_key(path, u"A"), inf_cache_key(path + u"A", u""));
    EXPECT_EQ(inf_cache_key(path, u"PCI\\VEN_1"), inf_cache_key(path, u"PCI\\VEN_1"));
}
