/*
 * Checks how a candidate driver is judged against what a device already has. One rule decides
 * whether the device counts as missing a driver, status_bits turns a date comparison and two
 * scores into flags, and popup_row_color turns the validity grade and those flags into a colour
 * name. The functions are called directly with plain values, so the tests share no state and can
 * run in any order.
 */
#include "matching/status.h"

#include "core/settings.h"
#include "core/version.h"
#include "matching/popup_rows.h"

#include <gtest/gtest.h>

namespace {

TEST(MissingRule, DecidesInOrder) {
    struct Case {
        const char *what;
        // The fields are the device's problem code, whether it has hardware ids, whether a driver
        // is installed, its hardware id and the id the installed driver matched. Code 22 is a
        // disabled device and 28 one without an installed driver.
        MissingFacts f;
        bool expected;
    };
    // Code 22 is tested first and ends the decision, even for a printer or a generic display
    // driver. Any other problem code then needs hardware ids to count. The printer and Bluetooth
    // prefixes count only without a driver, and the generic display id must match as a whole,
    // ignoring case, so PCI\CC_030000 does not.
    const Case cases[] = {
        {"healthy device with a driver", {0, true, true, u"PCI\\VEN_1", u"PCI\\VEN_1"}, false},
        {"problem with hardware ids", {28, true, false, u"PCI\\VEN_1", u""}, true},
        {"disabled is never missing", {22, true, false, u"USBPRINT\\X", u""}, false},
        {"disabled generic display", {22, true, true, u"PCI\\VEN_1", u"PCI\\CC_0300"}, false},
        {"problem without hardware ids", {28, false, false, u"", u""}, false},
        {"no driver, USB printer", {0, true, false, u"usbprint\\hp", u""}, true},
        {"no driver, DOT4 printer", {0, true, false, u"DOT4PRT\\X", u""}, true},
        {"no driver, Bluetooth", {0, true, false, u"BTHENUM\\{X}", u""}, true},
        {"driver installed on a USB printer", {0, true, true, u"USBPRINT\\HP", u"USBPRINT\\HP"}, false},
        {"generic display adapter driver", {0, true, true, u"PCI\\VEN_10DE", u"pci\\cc_0300"}, true},
        {"display subclass only starts with it", {0, true, true, u"PCI\\VEN_10DE", u"PCI\\CC_030000"}, false},
        {"no driver, other device", {0, true, false, u"ACPI\\PNP0A03", u""}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(missing_rule(c.f), c.expected) << c.what;
}

TEST(StatusBits, CombineDateAndScore) {
    struct Case {
        const char *what;
        bool has_driver;
        // A negative datecmp means the candidate is newer than the installed driver.
        int datecmp;
        // A lower score is better, and both are compared as unsigned numbers.
        unsigned cand, inst;
        bool feature_folder;
        int expected;
    };
    // In a feature folder with equal dates, bits 16 to 23 are left out of both scores. 0x00FF0001
    // and 0x00010001 then both become 1, so the result is 66, current and same; 0x00010002 against
    // 0x00FF0001 becomes 2 against 1 and is worse, although its full score is lower.
    const Case cases[] = {
        {"no driver installed", false, 5, 0xFFFFFFFF, 0, false, STATUS_BETTER},
        {"newer and better", true, -1, 1, 2, false, STATUS_NEW | STATUS_BETTER},
        {"older and worse", true, 1, 3, 2, false, STATUS_OLD | STATUS_WORSE},
        {"same date, same score", true, 0, 7, 7, false, STATUS_CURRENT | STATUS_SAME},
        {"older but better", true, 1, 1, 2, false, STATUS_OLD | STATUS_BETTER},
        {"scores compare unsigned", true, 0, 0x80000000u, 5, false, STATUS_CURRENT | STATUS_WORSE},
        {"feature folder, equal date: feature byte ignored", true, 0, 0x00FF0001, 0x00010001, true, 66},
        {"feature folder, equal date, worse without feature", true, 0, 0x00010002, 0x00FF0001, true,
         STATUS_CURRENT | STATUS_WORSE},
        {"feature folder, other date: full scores", true, -1, 0x00FF0001, 0x00010001, true,
         STATUS_NEW | STATUS_WORSE},
        {"no feature folder: full scores", true, 0, 0x00FF0001, 0x00010001, false,
         STATUS_CURRENT | STATUS_WORSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status_bits(c.has_driver, c.datecmp, c.cand, c.inst, c.feature_folder), c.expected)
            << c.what;
}

TEST(StatusBits, HaveTheirValues) {
    // The groups take separate bits, so one status can hold a score result, a date result and the
    // other flags at once.
    EXPECT_EQ(STATUS_BETTER | STATUS_SAME | STATUS_WORSE | STATUS_INVALID, 0xF);
    EXPECT_EQ(STATUS_MISSING, 0x10);
    EXPECT_EQ(STATUS_NEW | STATUS_CURRENT | STATUS_OLD, 0xE0);
    EXPECT_EQ(STATUS_NF_MISSING | STATUS_NF_UNKNOWN | STATUS_NF_STANDARD, 0x700);
    EXPECT_EQ(STATUS_DUP, 0x800);
}

TEST(PopupRowColor, InvalidThenBetterThenWorse) {
    // A grade of 0 decides the colour before the status is looked at. After that one advantage is
    // enough: an older driver with a better score and a newer one with a worse score both get the
    // better colour.
    EXPECT_STREQ(popup_row_color(0, STATUS_BETTER), "POPUP_LST_INVALID_COLOR");
    EXPECT_STREQ(popup_row_color(2, STATUS_BETTER | STATUS_OLD), "POPUP_LST_BETTER_COLOR");
    EXPECT_STREQ(popup_row_color(1, STATUS_NEW | STATUS_WORSE), "POPUP_LST_BETTER_COLOR");
    EXPECT_STREQ(popup_row_color(1, STATUS_OLD | STATUS_SAME), "POPUP_LST_WORSE_COLOR");
    EXPECT_STREQ(popup_row_color(2, STATUS_CURRENT | STATUS_SAME), "POPUP_TEXT_COLOR");
    EXPECT_STREQ(popup_row_color(2, STATUS_MISSING), "POPUP_TEXT_COLOR");
}

} // namespace
