// The matcher over records made by the INF indexer from a sample driver of the built-in library.
#include "matching/matcher.h"

#include "core/settings.h"
#include "database/indexer.h"
#include "match_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace matchtest;

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller must check the
// result before using it.
std::string read_sample(const std::string &rel) {
    std::ifstream in(std::string(CRVN_SOURCE_DIR) + "/resources/samples/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SamplePack, IndexedXhciDriverIsMatchedAndRanked) {
    // g_settings outlives a single test, so it is reset first to keep values left by another test
    // out of the ranking.
    g_settings.reset_defaults();
    std::string inf = read_sample("DP_USB_26120/Usb/xhci/10x64/usbxhci.inf");
    std::string cat = read_sample("DP_USB_26120/Usb/xhci/10x64/usbxhci.cat");
    ASSERT_FALSE(inf.empty());
    ASSERT_FALSE(cat.empty());

    Collection col(u"drivers", u"i", u"t");
    col.driverpack_list.emplace_back(u"drivers", u"DP_USB_26120.7z", &col);
    Driverpack &drp = col.driverpack_list.back();
    // The folder name is test data too: its "10x64" part is what the markerscore check below
    // scores.
    driverpack_parsecat(&drp, u"Usb\\xhci\\10x64\\", u"usbxhci.cat", cat.data(), cat.size());
    driverpack_indexinf(&drp, u"Usb\\xhci\\10x64\\", u"usbxhci.inf", inf.data(), inf.size());
    genhashes(&drp);

    State state;
    init_state(state);
    // Only the last id in the second list, at index 1, is expected to match. It gives the 1 in
    // identifierscore 0x2001, on top of the 0x2000 for a compatible id.
    add_device(state, {u"PCI\\VEN_1B36&DEV_000D&SUBSYS_11001AF4&REV_01", u"PCI\\VEN_1B36&DEV_000D"},
               {u"PCI\\VEN_1B36&CC_0C0330", u"PCI\\CC_0C0330"});
    MatcherImp matcher;
    matcher.init(&state, &col);
    matcher.populate();

    const DeviceMatch &dm = matcher.devicematches()[0];
    // This has to be an ASSERT, because the code below reads the match at start_matches + 1.
    ASSERT_EQ(dm.num_matches, 2u); // listed under NTamd64.10.0 and NTx86.10.0
    const HwidMatch &best = *matcher.hwidmatch_at(dm.start_matches);
    const HwidMatch &x86 = *matcher.hwidmatch_at(dm.start_matches + 1);
    char buf[SECTIONNAME_BUFFER];
    best.get_section_name(buf);
    EXPECT_STREQ(buf, "models.ntamd64.10.0");
    // 164 is 100 for a named architecture plus 64 for version 10.0.
    EXPECT_EQ(best.decorscore, 164);
    EXPECT_EQ(best.markerscore, 21); // "10x64" on 64-bit 10.0
    EXPECT_EQ(best.identifierscore, 0x2001);
    EXPECT_TRUE(is_signed_for_os(best, state)); // the catalogue names 2:10.0
    EXPECT_EQ(best.altsectscore, 2);
    EXPECT_EQ(best.score, 0x00FF2001u); // signed, no FeatureScore (0xFF), second compatible id
    EXPECT_EQ(best.status, STATUS_BETTER);
    EXPECT_STREQ(best.get_description(), "USB xHCI Compliant Host Controller");
    x86.get_section_name(buf);
    EXPECT_STREQ(buf, "models.ntx86.10.0");
    EXPECT_EQ(x86.decorscore, 0);
    EXPECT_EQ(x86.altsectscore, 0);
    // STATUS_BETTER stays set beside STATUS_INVALID, so that bit alone does not make a row usable;
    // is_valid has to be asked as well.
    EXPECT_EQ(x86.status, STATUS_BETTER | STATUS_INVALID);
    EXPECT_FALSE(x86.is_valid());
}

} // namespace
