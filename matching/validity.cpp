#include "matching/validity.h"

#include "core/text.h"

#include <climits>
#include <string>

namespace {

bool folder_has(const char *folder, const char *word) {
    return str_istr(folder, word) != nullptr;
}

bool intel_usb3_rule(const ValidityFacts &f) {
    long number = pack_number(f.pack_name);
    bool crv = number > 16073;
    const char *first = crv ? "intel_crv_2nd\\" : "intel_2nd\\";
    const char *second = crv ? "intel_crv_4th\\" : "intel_4th\\";
    if (folder_has(f.inf_folder, first) && !str16_istr(f.device_hwid, u"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31"))
        return false;
    if (folder_has(f.inf_folder, second)) {
        static const char16_t *const pids[] = {u"8C31", u"8D31", u"8C7F", u"9C7F", u"9C31", u"9CB1",
                                               u"A12F", u"A22F", u"9D2F", u"A2AF", u"22B5", u"15B5",
                                               u"15B6", u"15C1", u"15DB", u"15D4", u"0F35"};
        for (const char16_t *pid : pids) {
            std::u16string id = u"IUSB3\\ROOT_HUB30&VID_8086&PID_";
            id += pid;
            if (str16_istr(f.device_hwid, id.c_str()))
                return true;
        }
        return false;
    }
    return true;
}

bool version_bound_rule(const ValidityFacts &f) {
    if (!folder_has(f.inf_folder, "matchver\\") && !folder_has(f.inf_folder, "L\\Realtek\\") &&
        !folder_has(f.inf_folder, "L\\R\\"))
        return true;
    int v = f.driverver_major;
    if (v == 6 && f.win_major == 5)
        return false;
    if (v == 106 && !(f.win_major == 6 && f.win_minor == 0))
        return false;
    if (v == 5 && f.win_major != 5)
        return false;
    return true;
}

} // namespace

long pack_number(const char16_t *pack_name) {
    if (!pack_name)
        return -1;
    for (const char16_t *p = pack_name; *p; p++) {
        if (*p == u'_' && p[1] >= u'0' && p[1] <= u'9') {
            long v = 0;
            for (p++; *p >= u'0' && *p <= u'9'; p++)
                v = v > LONG_MAX / 10 - 9 ? LONG_MAX : v * 10 + (*p - u'0');
            return v;
        }
    }
    return -1;
}

bool notebook_rule(const char *inf_folder, bool laptop, const char *marker) {
    if (!folder_has(inf_folder, "_nb\\") && !folder_has(inf_folder, "Touchpad_Mouse\\"))
        return true;
    return laptop && marker && *marker && folder_has(inf_folder, marker);
}

int validity_rules(const ValidityFacts &f) {
    if (f.better_section)
        return 0;
    if (!notebook_rule(f.inf_folder, f.laptop, f.notebook_marker))
        return 0;
    if (!intel_usb3_rule(f))
        return 0;
    if (!version_bound_rule(f))
        return 0;
    if (str16_istr(f.device_hwid, u"VEN_168C&DEV_002B&SUBSYS_30A117AA") &&
        str_istr(f.section_name, "Realtek"))
        return 0;
    if (folder_has(f.inf_folder, "matchmarker\\") && (f.markerscore & 7) != 7)
        return 0;
    if (f.filtersp)
        return 2;
    if (folder_has(f.inf_folder, "tweak"))
        return 1;
    return !str_istr(f.inf_name, "tweak") && f.signed_for_os ? 2 : 1;
}
