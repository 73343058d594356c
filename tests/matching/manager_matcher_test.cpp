// The driver list over the real matcher: rows follow its display order and candidate order.
#include "manager_fixture.h"

using namespace listtest;
using namespace matchtest;

namespace {

class ListOverMatcher : public ListTest {};

TEST_F(ListOverMatcher, RowsFollowTheMatchersOrder) {
    State state;
    init_state(state);
    Collection col{u"drivers", u"indexes\\CRVN", u"indexes\\CRVN\\txt"};
    col.driverpack_list.emplace_back(u"drivers", u"DP_Chipset_20001.7z", &col);
    Driverpack &a = col.driverpack_list.back();
    {
        PackBuilder b(a);
        // Both drivers serve the same hardware id, one dated 2021 and one 2019, so the USB device
        // gets two candidates. The second device below matches neither.
        b.simple("Intel\\USB3\\", "iusb3.inf", "intel.ntamd64", {"PCI\\VEN_8086&DEV_A123"},
                 make_version(1, 1, 2021), 1111);
        b.simple("Intel\\Old\\", "old.inf", "intel.ntamd64", {"PCI\\VEN_8086&DEV_A123"},
                 make_version(1, 1, 2019), 2222);
        b.finish();
    }
    add_device(state, {u"PCI\\VEN_8086&DEV_A123"}, {}, nullptr, 0, u"USB controller");
    add_device(state, {u"ACPI\\NOTHING"}, {}, nullptr, 0, u"Unknown thing");
    MatcherImp matcher;
    matcher.init(&state, &col);
    detect_marker(state, matcher);
    matcher.populate();

    TestList m;
    m.manager_init(&matcher);
    m.manager_populate();
    // The three not-found filters are added to 1186 so that the device without candidates can be
    // shown as well.
    m.manager_filter(1186 | FILTER_SHOW_NF_MISSING | FILTER_SHOW_NF_STANDARD | FILTER_SHOW_NF_UNKNOWN);
    std::vector<int> order;
    matcher.sort(order);
    ASSERT_EQ(order.size(), 2u);
    size_t row = SLOT_COUNT;
    for (size_t k = 0; k < order.size(); k++) {
        const DeviceMatch *dm = matcher.devicematch_at(size_t(order[k]));
        // A device takes two rows per candidate, or a single row without one: here 4 + 1 rows
        // after the 14 slots, 19 in all.
        const size_t n = dm->num_matches ? dm->num_matches * 2 : 1;
        for (size_t i = 0; i < n; i++, row++) {
            ASSERT_LT(row, m.item_count());
            EXPECT_EQ(m.item(row).devicematch, dm);
            EXPECT_EQ(m.item(row).group, k + SLOT_COUNT);
            if (dm->num_matches) {
                // A name row and its candidate row share one match, so i / 2 maps rows 0 and 1 to
                // the first candidate and rows 2 and 3 to the second.
                EXPECT_EQ(m.item(row).hwidmatch, matcher.hwidmatch_at(size_t(dm->start_matches + i / 2)));
            }
        }
    }
    // The walk must end exactly at the last row; a surplus row would go unnoticed by the loop
    // above.
    EXPECT_EQ(row, m.item_count());
    // Without an installed driver the best candidate is shown, and the device without candidates.
    int shown = 0;
    for (size_t i = SLOT_COUNT; i < m.item_count(); i++)
        shown += m.item(i).shown != 0;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(m.manager_getstate(), &state);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).shown, 1);
}

} // namespace
