#pragma once
// Status bits of a candidate (HwidMatch::status) and of a device without candidates (DeviceMatch::status).

enum : int {
    STATUS_BETTER = 0x1,
    STATUS_SAME = 0x2,
    STATUS_WORSE = 0x4,
    STATUS_INVALID = 0x8,
    STATUS_MISSING = 0x10,
    STATUS_NEW = 0x20,
    STATUS_CURRENT = 0x40,
    STATUS_OLD = 0x80,
    STATUS_NF_MISSING = 0x100,
    STATUS_NF_UNKNOWN = 0x200,
    STATUS_NF_STANDARD = 0x400,
    STATUS_DUP = 0x800,
};

// The facts of a device and its installed driver that the missing-driver test reads.
struct MissingFacts {
    unsigned problem = 0;
    bool has_hardware_id = false; // the device has a HardwareID text
    bool has_driver = false;
    const char16_t *first_id = u"";    // Device::id_at(0)
    const char16_t *matching_id = u""; // MatchingDeviceId of the installed driver
};

// Whether the device counts as missing its driver (a disabled device never does).
bool missing_rule(const MissingFacts &f);

// Date and score bits of a candidate against the installed driver (no MISSING, no INVALID).
// datecmp: cmpdate(installed, candidate); feature_folder: the INF folder contains "feature_".
int status_bits(bool has_driver, int datecmp, unsigned candidate_score, unsigned installed_score,
                bool feature_folder);
