/*
 * Checks the ordered rules that grade a candidate driver as 0, 1 or 2, where 0 rejects it and 2 is
 * the full grade. Each row starts from a fresh set of facts that passes with 2, changes only what
 * its rule looks at and states the grade expected. The numbered groups follow the order of the
 * rules, and some rows trigger two rules to show which one decides. pack_number is tested at the
 * end because the number in the pack name selects the folder words used by the Intel USB 3 rule.
 */
#include "matching/validity.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A signed desktop driver on 64-bit Windows 10 that passes every rule.
ValidityFacts base() {
    // Fields not set here keep the defaults of ValidityFacts, so a row that needs laptop,
    // notebook_marker, filtersp or better_section sets it itself.
    ValidityFacts f;
    f.inf_folder = "Chipset\\Intel\\";
    f.inf_name = "chip.inf";
    // 16001 is not above 16073, so the plain Intel folder words apply unless a row changes the
    // pack name.
    f.pack_name = u"DP_Chipset_16001.7z";
    f.device_hwid = u"PCI\\VEN_8086&DEV_1234";
    // The Atheros rows depend on this value: the one that keeps it passes, the one that puts in a
    // realtek section gets 0.
    f.section_name = "intel.ntamd64";
    f.driverver_major = 10;
    f.win_major = 10;
    f.win_minor = 0;
    f.markerscore = 0;
    f.signed_for_os = true;
    return f;
}

struct Case {
    const char *what;
    // This is a plain function pointer, so the lambdas in the table cannot capture anything; all
    // they need comes in through the facts.
    void (*edit)(ValidityFacts &);
    int expected;
};

TEST(ValidityRules, FirstDecidingRuleGivesTheResult) {
    const Case cases[] = {
        {"signed, plain folder", [](ValidityFacts &) {}, 2},
        {"unsigned", [](ValidityFacts &f) { f.signed_for_os = false; }, 1},
        // 1 better section
        {"better section of the same line", [](ValidityFacts &f) { f.better_section = true; }, 0},
        {"better section beats -filtersp",
         [](ValidityFacts &f) {
             // Both flags are set to test the order: filtersp alone would lead to 2, but the
             // better section is decided earlier and gives 0.
             f.better_section = true;
             f.filtersp = true;
         },
         0},
        // 2 notebook drivers
        {"_nb folder on a desktop", [](ValidityFacts &f) { f.inf_folder = "Touchpad\\Dell_nb\\"; }, 0},
        {"Touchpad_Mouse folder on a desktop", [](ValidityFacts &f) { f.inf_folder = "x\\touchpad_mouse\\"; },
         0},
        {"Touchpad_Mouse on a laptop whose marker is in the folder",
         [](ValidityFacts &f) {
             // On a laptop the folder must contain the marker of that maker. The same
             // Touchpad_Mouse folder is refused on a desktop, and with HP_nb in its path it is
             // refused on this Dell too.
             f.inf_folder = "Touchpad_Mouse\\Dell_nb\\";
             f.laptop = true;
             f.notebook_marker = "Dell_nb";
         },
         2},
        {"laptop, marker not in the folder",
         [](ValidityFacts &f) {
             f.inf_folder = "Touchpad_Mouse\\HP_nb\\";
             f.laptop = true;
             f.notebook_marker = "Dell_nb";
         },
         0},
        {"laptop with an empty marker",
         [](ValidityFacts &f) {
             f.inf_folder = "x\\Dell_nb\\";
             f.laptop = true;
             f.notebook_marker = "";
         },
         0},
        {"marker matches case-insensitively",
         [](ValidityFacts &f) {
             f.inf_folder = "x\\DELL_NB\\";
             f.laptop = true;
             f.notebook_marker = "Dell_nb";
         },
         2},
        // 3 Intel USB 3 root hubs
        {"intel_2nd without the 1E31 hub", [](ValidityFacts &f) { f.inf_folder = "USB\\intel_2nd\\"; }, 0},
        {"intel_2nd with the 1E31 hub",
         [](ValidityFacts &f) {
             f.inf_folder = "USB\\intel_2nd\\";
             // intel_2nd is tied to the hub with product id 1E31. The text after the product id,
             // here the revision, does not disturb the match.
             f.device_hwid = u"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31&REV_0004";
         },
         2},
        {"intel_4th with a listed hub",
         [](ValidityFacts &f) {
             // The folder word and the device id are both matched without regard to case. The 4th
             // generation has its own list of hubs: 9C31 is on it, while 1E31 in the next row is
             // not.
             f.inf_folder = "USB\\Intel_4th\\";
             f.device_hwid = u"iusb3\\root_hub30&vid_8086&pid_9c31";
         },
         2},
        {"intel_4th with an unlisted hub",
         [](ValidityFacts &f) {
             f.inf_folder = "USB\\intel_4th\\";
             f.device_hwid = u"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31";
         },
         0},
        {"pack above 16073 uses the crv words: intel_2nd is free",
         [](ValidityFacts &f) {
             // With 16074 the rule looks for intel_crv_2nd instead of intel_2nd. The base device
             // is no such hub, so this folder would give 0 under the plain words and passes only
             // because its name is no longer looked for.
             f.inf_folder = "USB\\intel_2nd\\";
             f.pack_name = u"DP_USB_16074.7z";
         },
         2},
        {"pack above 16073: intel_crv_2nd without the hub",
         [](ValidityFacts &f) {
             f.inf_folder = "USB\\intel_crv_2nd\\";
             f.pack_name = u"DP_USB_16074.7z";
         },
         0},
        {"pack 16073 keeps the plain words",
         [](ValidityFacts &f) {
             // 16073 itself is still on the old side of the limit, so the crv folder name has no
             // effect and the driver passes.
             f.inf_folder = "USB\\intel_crv_2nd\\";
             f.pack_name = u"DP_USB_16073.7z";
         },
         2},
        {"pack without a number keeps the plain words",
         [](ValidityFacts &f) {
             // pack_number gives -1 for this name, which is below the limit, so the plain words
             // stay in force.
             f.inf_folder = "USB\\intel_2nd\\";
             f.pack_name = u"unpacked.7z";
         },
         0},
        // 4 version-bound folders
        {"matchver v6 on XP",
         [](ValidityFacts &f) {
             f.inf_folder = "a\\matchver\\";
             f.driverver_major = 6;
             f.win_major = 5;
             f.win_minor = 1;
         },
         0},
        {"matchver v6 on 10",
         [](ValidityFacts &f) {
             f.inf_folder = "a\\matchver\\";
             f.driverver_major = 6;
         },
         2},
        {"L\\Realtek v106 on 7",
         [](ValidityFacts &f) {
             // Driver version 106 gives 0 on Windows 6.1 here and 2 on 6.0 in the next row, so the
             // minor version of Windows must reach this rule as well.
             f.inf_folder = "L\\Realtek\\x\\";
             f.driverver_major = 106;
             f.win_major = 6;
             f.win_minor = 1;
         },
         0},
        {"L\\R v106 on Vista",
         [](ValidityFacts &f) {
             f.inf_folder = "L\\R\\x\\";
             f.driverver_major = 106;
             f.win_major = 6;
             f.win_minor = 0;
         },
         2},
        {"matchver v5 on 10",
         [](ValidityFacts &f) {
             // Version 5 is refused on Windows 10 only because of the folder; the next row has the
             // same version in a plain folder and gets 2.
             f.inf_folder = "a\\MatchVer\\";
             f.driverver_major = 5;
         },
         0},
        {"v5 outside a version-bound folder", [](ValidityFacts &f) { f.driverver_major = 5; }, 2},
        // 5 one wireless card
        {"Atheros card with a Realtek section",
         [](ValidityFacts &f) {
             // The vendor and device in this id mark the card as Atheros, so a section named after
             // another wireless maker is refused even though the driver is signed.
             f.device_hwid = u"PCI\\VEN_168C&DEV_002B&SUBSYS_30A117AA&REV_01";
             f.section_name = "realtek.ntamd64";
         },
         0},
        {"Atheros card with its own section",
         [](ValidityFacts &f) { f.device_hwid = u"PCI\\VEN_168C&DEV_002B&SUBSYS_30A117AA&REV_01"; }, 2},
        // 6 marker-bound folders
        {"matchmarker without all of 1, 2, 4",
         [](ValidityFacts &f) {
             f.inf_folder = "x\\matchmarker\\";
             // The folder needs all three low bits of the marker score. 3 & 7 is 3, which lacks
             // the architecture bit 4, so the result is 0; 0x1F & 7 is 7 and passes.
             f.markerscore = 3;
         },
         0},
        {"matchmarker with 7",
         [](ValidityFacts &f) {
             f.inf_folder = "x\\matchmarker\\";
             f.markerscore = 7;
         },
         2},
        {"matchmarker with 0x1F (8 and 0x10 do not count)",
         [](ValidityFacts &f) {
             f.inf_folder = "x\\matchmarker\\";
             f.markerscore = 0x1F;
         },
         2},
        // 7 -filtersp
        {"-filtersp makes an unsigned tweak 2",
         [](ValidityFacts &f) {
             // This rule comes before the signature and tweak rules, so the result is 2 although
             // the driver is unsigned and lies in a tweak folder.
             f.filtersp = true;
             f.signed_for_os = false;
             f.inf_folder = "x\\tweak\\";
         },
         2},
        // 8, 9 tweaks
        {"tweak folder, signed", [](ValidityFacts &f) { f.inf_folder = "x\\Tweak\\"; }, 1},
        {"tweak in the INF name, signed", [](ValidityFacts &f) { f.inf_name = "mytweak.inf"; }, 1},
    };
    for (const Case &c : cases) {
        // A new copy for each row keeps one row's edits from reaching the next.
        ValidityFacts f = base();
        c.edit(f);
        EXPECT_EQ(validity_rules(f), c.expected) << c.what;
    }
}

TEST(PackNumber, ReadsAfterTheFirstUnderscoreThatIsFollowedByADigit) {
    // The first underscore is followed by a letter and is passed over; the number starts after the
    // second.
    EXPECT_EQ(pack_number(u"DP_Chipset_26120.7z"), 26120);
    // Reading stops at the first number found, so the later 5 is ignored.
    EXPECT_EQ(pack_number(u"DP_16074_x_5.7z"), 16074);
    EXPECT_EQ(pack_number(u"unpacked.7z"), -1);
    EXPECT_EQ(pack_number(u"DP_x_"), -1);
    // A number too large for long is clamped to LONG_MAX, so such a pack counts as above any limit
    // instead of turning negative.
    EXPECT_EQ(pack_number(u"DP_99999999999999999999999.7z"), LONG_MAX);
}

} // namespace
