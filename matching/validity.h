#pragma once
// Whether a candidate may be installed (altsectscore): 0 invalid, 1 valid, 2 valid and signed.
#include <cstdint>

struct ValidityFacts {
    bool better_section = false; // another models section of the manufacturer line fits better
    const char *inf_folder = "";
    const char *inf_name = "";
    const char16_t *pack_name = u"";   // file name of the candidate's driverpack
    const char16_t *device_hwid = u""; // first text of the device's HardwareID list
    const char *section_name = "";     // the candidate's models-section name
    int driverver_major = 0;           // first number of the INF's DriverVer version
    int win_major = 0;
    int win_minor = 0;
    int markerscore = 0;
    bool filtersp = false; // "-filtersp"
    bool laptop = false;   // the system matched is a laptop
    const char *notebook_marker = "";
    bool signed_for_os = false; // is_signed_for_os
};

int validity_rules(const ValidityFacts &f);

// The notebook test alone: true unless the folder holds notebook drivers that do not fit this
// system (laptop flag and notebook marker of the matched system).
bool notebook_rule(const char *inf_folder, bool laptop, const char *marker);

// The number after the first "_" followed by a digit in a driverpack file name; -1 when there is none.
long pack_number(const char16_t *pack_name);
