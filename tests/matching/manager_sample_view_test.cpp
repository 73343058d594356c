// The theme sample view: the shown rows become one sample of every row look.
#include "manager_fixture.h"

using namespace listtest;
using namespace lang;

namespace {

class SampleView : public ListTest {};

TEST_F(SampleView, RowsBecomeOneSampleOfEveryLook) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    // One device per sample look, each with its own record, and one more than the 24 samples
    // compared below. Every device takes a name row and a candidate row.
    for (int i = 0; i < 25; i++) {
        int r = TestBundle::record(p, "X", i + 1);
        b.device({u"d", u"", true, 0, 0, {{&p, r, 0x21}}});
    }
    TestList m;
    build(m, b, 1186);
    m.manager_testitembars();

    EXPECT_TRUE(m.is_sample_view());
    // The view sets this directory itself; the test never assigns it.
    EXPECT_EQ(std::u16string(g_settings.drpext_dir), u"drpext");
    for (int slot : {1, 5, 7, 8, 10, 11, 12, 13}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(m.item(size_t(slot)).shown, 1);
        EXPECT_EQ(m.item(size_t(slot)).total, 1);
    }
    for (int slot : {2, 3, 4, 9})
        EXPECT_EQ(m.item(size_t(slot)).shown, 0) << slot;

    struct Sample {
        // cand_status is compared with the candidate's status. device_status counts only for
        // samples without a candidate, where the device's own status picks the look.
        int install_status, permille, checked, cand_status, device_status, group;
        bool shown, candidate;
    };
    // The view gives neighbouring devices common group numbers: 16 for six install states, 17 and
    // 18 for candidate statuses, 19 for three devices without candidates. The last three samples,
    // group 20, are left over and hidden.
    const Sample want[] = {
        {194, 300, 1, 0x21, 0, 16, true, true}, {195, 900, 1, 0x21, 0, 16, true, true},
        {194, 400, 0, 0x21, 0, 16, true, true}, {196, 0, 0, 0x21, 0, 16, true, true},
        {197, 0, 0, 0x21, 0, 16, true, true},   {198, 0, 0, 0x21, 0, 16, true, true},
        {0, 0, 0, 8, 0, 17, true, true},        {0, 0, 0, 16, 0, 17, true, true},
        {0, 0, 0, 2114, 0, 17, true, true},     {0, 0, 0, 33, 0, 18, true, true},
        {0, 0, 0, 34, 0, 18, true, true},       {0, 0, 0, 36, 0, 18, true, true},
        {0, 0, 0, 65, 0, 18, true, true},       {0, 0, 0, 66, 0, 18, true, true},
        {0, 0, 0, 68, 0, 18, true, true},       {0, 0, 0, 129, 0, 18, true, true},
        {0, 0, 0, 130, 0, 18, true, true},      {0, 0, 0, 132, 0, 18, true, true},
        {0, 0, 0, 0, 256, 19, true, false},     {0, 0, 0, 0, 1024, 19, true, false},
        {0, 0, 0, 0, 512, 19, true, false},     {0, 0, 0, 0x21, 0, 20, false, true},
        {0, 0, 0, 0x21, 0, 20, false, true},    {0, 0, 0, 0x21, 0, 20, false, true},
    };
    // (Each device also has its driverpack-name row, which the view leaves hidden.)
    size_t k = 0;
    // k moves on only at candidate rows, so it counts devices while i counts rows. The loop ends
    // after 24 samples and leaves the 25th device unchecked.
    for (size_t i = SLOT_COUNT; i < m.item_count() && k < std::size(want); i++) {
        const itembar &r = m.item(i);
        // kind is tested as a bit mask, since a row can carry several kind bits.
        if (r.kind & ROW_PACKNAME) {
            EXPECT_EQ(r.shown, 0);
            continue;
        }
        SCOPED_TRACE(k);
        const Sample &s = want[k];
        EXPECT_EQ(r.install_status, s.install_status);
        EXPECT_EQ(r.permille, s.permille);
        EXPECT_EQ(r.checked, s.checked);
        EXPECT_EQ(r.group, uint64_t(s.group));
        EXPECT_EQ(r.shown != 0, s.shown);
        // For three samples the view takes the candidate away from a row that was built with one.
        ASSERT_EQ(r.hwidmatch != nullptr, s.candidate);
        if (r.hwidmatch) {
            EXPECT_EQ(r.hwidmatch->status, s.cand_status);
            EXPECT_EQ(r.hwidmatch->altsectscore, 2);
        } else {
            EXPECT_EQ(r.devicematch->status, s.device_status);
        }
        k++;
    }
    // Fails if the list ran out of rows before every sample was compared.
    EXPECT_EQ(k, std::size(want));
}

} // namespace
