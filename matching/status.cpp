#include "matching/status.h"

#include "core/text.h"

namespace {
constexpr unsigned PROBLEM_DISABLED = 22;
}

bool missing_rule(const MissingFacts &f) {
    if (f.problem == PROBLEM_DISABLED)
        return false;
    if (f.problem != 0 && f.has_hardware_id)
        return true;
    if (!f.has_driver) {
        for (const char16_t *word : {u"USBPRINT", u"DOT4PRT", u"BTHENUM"})
            if (str16_istr(f.first_id, word))
                return true;
    } else if (str16_icmp(f.matching_id, u"PCI\\CC_0300") == 0) {
        return true;
    }
    return false;
}

int status_bits(bool has_driver, int datecmp, unsigned candidate_score, unsigned installed_score,
                bool feature_folder) {
    if (!has_driver)
        return STATUS_BETTER;
    int status = datecmp < 0 ? STATUS_NEW : datecmp > 0 ? STATUS_OLD : STATUS_CURRENT;
    unsigned a = candidate_score, b = installed_score;
    if (datecmp == 0 && feature_folder) {
        a &= 0xFF00FFFFu;
        b &= 0xFF00FFFFu;
    }
    status |= a < b ? STATUS_BETTER : a > b ? STATUS_WORSE : STATUS_SAME;
    return status;
}
