#include "matching/matcher.h"

#include "core/pool.h"
#include "core/settings.h"
#include "match_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace matchtest;

namespace {

class MatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.reset_defaults();
        init_state(state);
    }
    void TearDown() override { g_settings.reset_defaults(); }

    Driverpack &add_pack(const char16_t *name, const char16_t *folder = u"drivers") {
        col.driverpack_list.emplace_back(folder, name, &col);
        return col.driverpack_list.back();
    }
    MatcherImp &run() {
        matcher.init(&state, &col);
        detect_marker(state, matcher);
        matcher.populate();
        return matcher;
    }
    const HwidMatch &cand(size_t device, size_t i) {
        const DeviceMatch &dm = matcher.devicematches()[device];
        return matcher.hwidmatches()[dm.start_matches + i];
    }
    std::string sect(const HwidMatch &hm) {
        char buf[SECTIONNAME_BUFFER];
        hm.get_section_name(buf);
        return buf;
    }

    State state;
    Collection col{u"drivers", u"indexes\\CRVN", u"indexes\\CRVN\\txt"};
    MatcherImp matcher;
};

// A device with three hardware ids and a compatible id; four candidates from two packs.
TEST_F(MatcherTest, WorkedRankingCase) {
    Driverpack &a = add_pack(u"DP_Chipset_20001.7z");
    {
        PackBuilder b(a);
        int inf = b.inf("Intel\\USB3\\", "iusb3.inf", make_version(10, 5, 2020, 10, 1), 1111, "2:6.1,2:10.0");
        int m = b.manufacturer(inf, "Intel", {"intel", "ntamd64.10.0", "ntamd64"});
        int d1 = b.desc(m, 1, "Intel USB 3.0 eXtensible Host Controller", "iusb3", "iusb3.NTamd64", 0xFF);
        int d2 = b.desc(m, 2, "Intel USB 3.0 (older section)", "iusb3", "iusb3.NTamd64", 0xFF);
        b.hwid(d1, 0, "PCI\\VEN_8086&DEV_A123");                 // a1
        b.hwid(d2, 0, "PCI\\VEN_8086&DEV_A123&SUBSYS_12341043"); // a2
        b.finish();
    }
    Driverpack &p = add_pack(u"DP_USB_20002.7z");
    {
        PackBuilder b(p);
        int inf = b.inf("USB\\Generic\\", "genusb.inf", make_version(1, 1, 2021, 1), 2222);
        int m = b.manufacturer(inf, "Generic", {"generic", "ntamd64"});
        int d = b.desc(m, 1, "Generic USB host", "genusb", "genusb.NTamd64", 0);
        b.hwid(d, 0, "USB\\OTHER");
        b.hwid(d, 1, "PCI\\CC_0C0330"); // b1
        // The same INF as a1, packed again.
        int inf2 =
            b.inf("Intel\\USB3\\", "iusb3.inf", make_version(10, 5, 2020, 10, 1), 1111, "2:6.1,2:10.0");
        int m2 = b.manufacturer(inf2, "Intel", {"intel", "ntamd64.10.0", "ntamd64"});
        int d2 = b.desc(m2, 1, "Intel USB 3.0 eXtensible Host Controller", "iusb3", "iusb3.NTamd64", 0xFF);
        b.hwid(d2, 0, "PCI\\VEN_8086&DEV_A123"); // b2
        b.finish();
    }
    DriverSpec drv;
    drv.matching_id = u"PCI\\VEN_8086&DEV_A123";
    drv.identifierscore = 2; // installed: signed for x64, feature 0xFF: 0x00FF0002
    add_device(state,
               {u"PCI\\VEN_8086&DEV_A123&SUBSYS_12341043&REV_31", u"PCI\\VEN_8086&DEV_A123&SUBSYS_12341043",
                u"PCI\\VEN_8086&DEV_A123"},
               {u"PCI\\CC_0C0330"}, &drv);

    run();
    ASSERT_EQ(matcher.devicematch_count(), 1u);
    const DeviceMatch &dm = matcher.devicematches()[0];
    ASSERT_EQ(dm.num_matches, 4u);
    EXPECT_EQ(dm.status, 0);

    // Found as [a2, a1, b2, b1]; the selection sort gives a1, b2, b1, a2 (see the notes below).
    struct Expect {
        const Driverpack *pack;
        const char *hwid;
        const char *section;
        int identifierscore, decorscore, altsectscore;
        uint32_t score;
        int status;
    };
    const Expect expected[] = {
        // a1: third hardware id, line id: 2; NTamd64.10.0 fits 164; signed for 10.0; newer, same score.
        {&a, "PCI\\VEN_8086&DEV_A123", "intel.ntamd64.10.0", 2, 164, 2, 0x00FF0002, STATUS_NEW | STATUS_SAME},
        // b2: a1's INF again in the second pack: equal keys, stays behind a1, marked as duplicate.
        {&p, "PCI\\VEN_8086&DEV_A123", "intel.ntamd64.10.0", 2, 164, 2, 0x00FF0002,
         STATUS_NEW | STATUS_SAME | STATUS_DUP},
        // b1: compatible id 0 at line position 1: 0x3100; unsigned with .nt: 0x80000000.
        {&p, "PCI\\CC_0C0330", "generic.ntamd64", 0x3100, 100, 1, 0x80003100, STATUS_NEW | STATUS_WORSE},
        // a2: second hardware id, but NTamd64 (100) of a line that also names NTamd64.10.0 (164): invalid.
        {&a, "PCI\\VEN_8086&DEV_A123&SUBSYS_12341043", "intel.ntamd64", 1, 100, 0, 0x00FF0001,
         STATUS_NEW | STATUS_BETTER | STATUS_INVALID},
    };
    for (size_t i = 0; i < 4; i++) {
        const HwidMatch &hm = cand(0, i);
        const Expect &e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(hm.driverpack, e.pack);
        EXPECT_STREQ(hm.get_hwid(), e.hwid);
        EXPECT_EQ(sect(hm), e.section);
        EXPECT_EQ(hm.identifierscore, e.identifierscore);
        EXPECT_EQ(hm.decorscore, e.decorscore);
        EXPECT_EQ(hm.markerscore, 0);
        EXPECT_EQ(hm.altsectscore, e.altsectscore);
        EXPECT_EQ(hm.score, e.score);
        EXPECT_EQ(hm.status, e.status);
        EXPECT_EQ(hm.devicematch, &dm);
    }
    EXPECT_TRUE(cand(0, 0).is_valid());
    EXPECT_FALSE(cand(0, 3).is_valid());
}

TEST_F(MatcherTest, HashCollisionIsNoCandidate) {
    // Two ids with one AP hash value: each device gets only the driver of its own id.
    const char *id1 = "PCI\\VEN_05AA&DEV_97E3";
    const char *id2 = "PCI\\VEN_0656&DEV_9BC8";
    ASSERT_EQ(aphash(id1, std::strlen(id1)), aphash(id2, std::strlen(id2)));
    Driverpack &a = add_pack(u"DP_A_1.7z");
    PackBuilder b(a);
    b.simple("A\\", "a.inf", "ntamd64", {id1});
    b.finish();
    add_device(state, {u"PCI\\VEN_0656&DEV_9BC8"}, {});
    add_device(state, {u"PCI\\VEN_05AA&DEV_97E3"}, {});
    run();
    const DeviceMatch &other = matcher.devicematches()[0];
    EXPECT_EQ(other.num_matches, 0u);
    EXPECT_EQ(other.status, STATUS_NF_STANDARD);
    const DeviceMatch &own = matcher.devicematches()[1];
    ASSERT_EQ(own.num_matches, 1u);
    EXPECT_STREQ(cand(1, 0).get_hwid(), id1);
}

TEST_F(MatcherTest, IdsOfTwoPacksComeInCollectionOrder) {
    Driverpack &a = add_pack(u"DP_A_1.7z");
    Driverpack &c = add_pack(u"DP_C_1.7z");
    for (Driverpack *drp : {&a, &c}) {
        PackBuilder b(*drp);
        b.simple("X\\", "x.inf", "ntamd64", {"ACPI\\PNP0A08"}, make_version(1, 1, 2020), drp == &a ? 1 : 2);
        b.finish();
    }
    add_device(state, {u"acpi\\pnp0a08"}, {}); // ids are upper-cased for the lookup
    run();
    ASSERT_EQ(matcher.devicematches()[0].num_matches, 2u);
    EXPECT_EQ(cand(0, 0).driverpack, &a);
    EXPECT_EQ(cand(0, 1).driverpack, &c);
    EXPECT_EQ(cand(0, 0).status, STATUS_BETTER) << "no driver installed";
    EXPECT_EQ(cand(0, 1).status & STATUS_DUP, 0) << "different check values";
}

TEST_F(MatcherTest, DevicesWithoutCandidatesGetOneZeroRecordAndAnNfStatus) {
    DriverSpec oem;
    oem.inf_path = u"OEM12.INF";
    DriverSpec inbox;
    inbox.inf_path = u"machine.inf";
    add_device(state, {}, {});                        // no ids at all
    add_device(state, {u"USBPRINT\\HPLASERJET"}, {}); // missing: printer without driver
    add_device(state, {u"ACPI\\X"}, {}, &oem);        // unknown: an oem INF
    add_device(state, {u"ACPI\\Y"}, {}, &inbox);      // standard
    add_device(state, {u"ACPI\\Z"}, {}, nullptr, 28); // problem with an id: missing
    add_device(state, {u"ACPI\\Z"}, {}, nullptr, 22); // disabled: standard
    run();
    const int expected[] = {STATUS_NF_STANDARD, STATUS_NF_MISSING, STATUS_NF_UNKNOWN,
                            STATUS_NF_STANDARD, STATUS_NF_MISSING, STATUS_NF_STANDARD};
    ASSERT_EQ(matcher.devicematch_count(), 6u);
    ASSERT_EQ(matcher.hwidmatch_count(), 6u);
    for (size_t i = 0; i < 6; i++) {
        const DeviceMatch &dm = matcher.devicematches()[i];
        EXPECT_EQ(dm.num_matches, 0u);
        EXPECT_EQ(dm.start_matches, i);
        EXPECT_EQ(dm.status, expected[i]) << i;
        const HwidMatch &zero = matcher.hwidmatches()[i];
        EXPECT_EQ(zero.driverpack, nullptr);
        EXPECT_EQ(zero.score, 0u);
        EXPECT_EQ(zero.status, 0);
    }
}

TEST_F(MatcherTest, MissingDeviceMarksEveryCandidateAndSortsFirst) {
    Driverpack &a = add_pack(u"DP_Video_1.7z");
    PackBuilder b(a);
    b.simple("Video\\", "v.inf", "ntamd64", {"PCI\\VEN_10DE&DEV_0001"});
    b.simple("Video2\\", "w.inf", "ntamd64", {"PCI\\VEN_10DE&DEV_0002"});
    b.finish();
    DriverSpec generic;
    generic.matching_id = u"PCI\\CC_0300";
    DriverSpec disabled;
    disabled.matching_id = u"PCI\\VEN_10DE&DEV_0002";
    add_device(state, {u"ACPI\\NONE"}, {});
    add_device(state, {u"PCI\\VEN_10DE&DEV_0002"}, {}, &disabled, 22);
    add_device(state, {u"PCI\\VEN_10DE&DEV_0001"}, {}, &generic);
    run();
    EXPECT_EQ(cand(2, 0).status, STATUS_MISSING);
    // Disabled with a driver: date and score bits, never missing.
    EXPECT_EQ(cand(1, 0).status, STATUS_NEW | STATUS_SAME);
    std::vector<int> order;
    matcher.sort(order);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

TEST_F(MatcherTest, DisplayOrderGroupsByPackName) {
    Driverpack &a = add_pack(u"DP_B_1.7z");
    Driverpack &c = add_pack(u"DP_A_1.7z");
    PackBuilder(a).simple("B\\", "b.inf", "ntamd64", {"ID\\B"});
    PackBuilder(c).simple("A\\", "a.inf", "ntamd64", {"ID\\A"});
    genhashes(&a);
    genhashes(&c);
    add_device(state, {u"ID\\B"}, {});
    add_device(state, {u"ID\\NONE"}, {});
    add_device(state, {u"ID\\A"}, {});
    add_device(state, {u"ID\\B"}, {});
    run();
    std::vector<int> order;
    matcher.sort(order);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 3, 1}));
}

TEST_F(MatcherTest, FeatureFolderSaturatesInsteadOfWrapping) {
    Driverpack &a = add_pack(u"DP_X_1.7z");
    PackBuilder b(a);
    // 0xC0000000 + 16384 * 65536 wraps to 0: the best score of all without saturation.
    int i1 = b.inf("x\\feature_16384\\", "a.inf", make_version(1, 1, 2020), 1);
    int m1 = b.manufacturer(i1, "M", {"m", "ntamd64"});
    b.hwid(b.desc(m1, 1, "D", "inst", "inst", 0xFF), 0, "ID\\F");
    int i2 = b.inf("x\\feature_300\\", "b.inf", make_version(1, 1, 2020), 2, "2:10.0");
    int m2 = b.manufacturer(i2, "M", {"m", "ntamd64"});
    b.hwid(b.desc(m2, 1, "D", "inst", "inst.NTamd64", 0x12), 0, "ID\\F");
    b.finish();
    add_device(state, {u"ID\\F"}, {});
    run();
    ASSERT_EQ(matcher.devicematches()[0].num_matches, 2u);
    EXPECT_EQ(cand(0, 0).score, 300u * 65536u);
    EXPECT_EQ(cand(0, 1).score, 0xFFFFFFFFu);
}

TEST_F(MatcherTest, NotebookRulesUseTheMatchersOwnMarker) {
    Driverpack &a = add_pack(u"DP_Touchpad_1.7z");
    PackBuilder b(a);
    b.simple("Touchpad_Mouse\\Dell_nb\\", "tp.inf", "ntamd64", {"ACPI\\TP01"});
    b.finish();
    add_device(state, {u"ACPI\\TP01"}, {});
    state.laptop = 1;
    state.manuf = state.add_wide(u"Dell Inc.");
    run();
    EXPECT_STREQ(matcher.get_marker(), "Dell_nb");
    EXPECT_TRUE(matcher.is_laptop());
    EXPECT_EQ(cand(0, 0).altsectscore, 2);
    EXPECT_TRUE(notebook_fits(cand(0, 0), matcher));

    // Another system's matcher (an HP desktop being built) does not change how this one is judged.
    State other;
    init_state(other);
    other.manuf = other.add_wide(u"HP");
    MatcherImp building;
    building.init(&other, &col);
    detect_marker(other, building);
    building.populate();
    EXPECT_STREQ(building.get_marker(), "HP_nb");
    EXPECT_FALSE(notebook_fits(cand(0, 0), building));
    EXPECT_TRUE(notebook_fits(cand(0, 0), matcher));
    EXPECT_STREQ(matcher.get_marker(), "Dell_nb");

    // On a desktop the same driver is invalid.
    state.laptop = 0;
    run();
    EXPECT_EQ(cand(0, 0).altsectscore, 0);
    EXPECT_EQ(cand(0, 0).status, STATUS_BETTER | STATUS_INVALID);
}

TEST_F(MatcherTest, FilterspMakesEveryPassingCandidateSigned) {
    Driverpack &a = add_pack(u"DP_X_1.7z");
    PackBuilder b(a);
    b.simple("x\\", "a.inf", "ntamd64", {"ID\\S"}, make_version(1, 1, 2020), 1, nullptr);
    b.finish();
    add_device(state, {u"ID\\S"}, {});
    run();
    EXPECT_EQ(cand(0, 0).altsectscore, 1);
    g_settings.flags |= FLAG_FILTERSP;
    run();
    EXPECT_EQ(cand(0, 0).altsectscore, 2);
}

TEST_F(MatcherTest, FindDriverpackAndAccessors) {
    add_pack(u"DP_LAN_25.7z");
    add_pack(u"DP_LAN_251.7z");
    run();
    EXPECT_EQ(std::u16string(matcher.find_driverpack(u"lan")), u"DP_LAN_251.7z");
    EXPECT_EQ(matcher.get_state(), &state);
    EXPECT_EQ(matcher.get_collection(), &col);
    std::unique_ptr<Matcher> m(create_matcher());
    EXPECT_EQ(m->devicematch_count(), 0u);
    m->hwidmatch_append(HwidMatch());
    EXPECT_EQ(m->hwidmatch_count(), 1u);
}

} // namespace

// Enough devices to be matched on several threads: the records come back in device order, each run of
// candidates belongs to its device, and what the pass worked out once per folder and manufacturer line
// is what each candidate would get on its own.
TEST_F(MatcherTest, ManyDevicesKeepTheirOrderAndSharedScores) {
    Driverpack &a = add_pack(u"DP_Many_1.7z");
    PackBuilder b(a);
    // Two folders with OS markers, several INFs in each, and manufacturer lines with a better section.
    const char *folders[] = {"Vendor\\10x64\\", "Vendor\\7x86\\"};
    std::vector<std::string> ids;
    for (int k = 0; k < 12; k++) {
        int inf = b.inf(folders[k % 2], ("n" + std::to_string(k) + ".inf").c_str(), make_version(1, 1, 2020 + k),
                        k + 1, "2:10.0");
        int m = b.manufacturer(inf, "M", {"m", k % 3 ? "ntamd64" : "ntamd64.10.0", "ntx86"});
        int d = b.desc(m, 1, "D", "inst", k % 3 ? "inst.NTamd64" : "inst.ntamd64.10.0", 0xFF);
        ids.push_back("PCI\\VEN_1234&DEV_" + std::to_string(1000 + k));
        b.hwid(d, 0, ids.back().c_str());
        b.hwid(d, 1, "PCI\\CC_0C03"); // a compatible id every INF shares
    }
    b.finish();
    const size_t devices = 200;
    for (size_t i = 0; i < devices; i++) {
        std::u16string hw(ids[i % ids.size()].begin(), ids[i % ids.size()].end());
        if (i % 7 == 3)
            add_device(state, {u"ACPI\\NOTHING"}, {});
        else
            add_device(state, {hw}, {u"PCI\\CC_0C03"});
    }
    run();
    ASSERT_EQ(matcher.devicematch_count(), devices);
    uint64_t next = 0;
    for (size_t i = 0; i < devices; i++) {
        SCOPED_TRACE(i);
        const DeviceMatch &dm = matcher.devicematches()[i];
        EXPECT_EQ(dm.device, &state.getDevices_list()[i]);
        EXPECT_EQ(dm.start_matches, next);
        next += dm.num_matches ? dm.num_matches : 1;
        if (i % 7 == 3) {
            EXPECT_EQ(dm.num_matches, 0u);
            continue;
        }
        // Its own INF by hardware id, and all twelve by the shared compatible id.
        ASSERT_EQ(dm.num_matches, 13u);
        for (uint64_t c = 0; c < dm.num_matches; c++) {
            const HwidMatch &hm = cand(i, size_t(c));
            EXPECT_EQ(hm.devicematch, &dm);
            EXPECT_EQ(hm.markerscore, calc_markerscore(state, hm.get_inf_folder()));
            EXPECT_EQ(hm.altsectscore, calc_altsectscore(hm, state, hm.decorscore, matcher));
        }
        EXPECT_STREQ(cand(i, 0).get_hwid(), ids[i % ids.size()].c_str()) << "the hardware id ranks first";
    }
    EXPECT_EQ(matcher.hwidmatch_count(), next);
}
