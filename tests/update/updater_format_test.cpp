// The time-left and byte-size texts of the download popup.
#include "update/updater.h"

#include "ui/lang_keys.h"
#include "ui/vault.h"

#include <gtest/gtest.h>

namespace {
struct Words : ::testing::Test {
    void SetUp() override {
        lang_vars[STR_UPD_TSEC].set_text(u"sec", VaultVar::TYPE_TEXT);
        lang_vars[STR_UPD_TMIN].set_text(u"min", VaultVar::TYPE_TEXT);
        lang_vars[STR_UPD_THOUR].set_text(u"hours", VaultVar::TYPE_TEXT);
        lang_vars[STR_UPD_TDAY].set_text(u"days", VaultVar::TYPE_TEXT);
        lang_vars[STR_UPD_SEC].set_text(u"/s", VaultVar::TYPE_TEXT);
    }
    void TearDown() override {
        for (int k : {STR_UPD_TSEC, STR_UPD_TMIN, STR_UPD_THOUR, STR_UPD_TDAY, STR_UPD_SEC})
            lang_vars[k].clear();
    }
};
} // namespace

TEST_F(Words, TimeLeftByLargestUnit) {
    struct Case {
        int64_t ms;
        std::u16string text;
    } cases[] = {
        {0, u"\u221E"},
        {999, u"\u221E"},
        {1000, u"1 sec"},
        {59999, u"59 sec"},
        {61000, u"1 min 1 sec"},
        {3723000, u"1 hours 2 min"},
        {90000000, u"1 days 1 hours"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_time_left(c.ms), c.text) << c.ms;
}

TEST_F(Words, SizePerSecondAddsTheWord) {
    std::u16string plain = format_size(2048, false), rate = format_size(2048, true);
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(rate, plain + u"/s");
    EXPECT_EQ(format_size(-5, false), format_size(0, false));
}
