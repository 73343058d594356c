#include "platform/srclient.h"

#include <ctime>
#include <string>

#include "platform/actions.h"
#include "platform/standin.h"
#include "platform/wtext.h"

namespace {

const char16_t *kSystemRestore =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";

// The creation frequency in minutes; -1 when the value is absent.
long long creation_frequency() {
    const RegKey *k = standin_system().reg.find(kSystemRestore);
    const RegValue *v = k ? k->value(u"SystemRestorePointCreationFrequency") : nullptr;
    if (!v || v->type != REG_DWORD || v->data.size() < 4)
        return -1;
    return v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (uint32_t(v->data[3]) << 24);
}

time_t parse_utc(const std::string &t) {
    struct tm tm = {};
    if (sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
               &tm.tm_sec) != 6)
        return 0;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return timegm(&tm);
}

} // namespace

BOOL SRSetRestorePointW(PRESTOREPOINTINFOW info, PSTATEMGRSTATUS status) {
    if (!info || !status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> g(standin_mutex());
    standin_refresh();
    StandinSystem &s = standin_system();
    status->llSequenceNumber = 0;
    DWORD code = standin_fault("SRSetRestorePointW");
    if (!code)
        code = s.facts.restore_status;
    if (code) {
        status->nStatus = code;
        SetLastError(code);
        return FALSE;
    }
    std::u16string desc;
    for (size_t i = 0; i < MAX_DESC_W && info->szDescription[i]; i++)
        desc += info->szDescription[i];
    long long freq = creation_frequency();
    std::u16string freq_text = freq < 0 ? u"absent" : wtext::from_utf8(std::to_string(freq));

    long long seq = 0;
    time_t last = 0;
    for (auto &e : action_log_read())
        if (e.action == u"RestorePoint") {
            seq++;
            last = parse_utc(e.time);
        }
    std::u16string detail = u"event=" + wtext::from_utf8(std::to_string(info->dwEventType)) + u" type=" +
                            wtext::from_utf8(std::to_string(info->dwRestorePtType)) + u" frequency=" +
                            freq_text;
    // From Windows 8 on, a point is skipped while the last one is younger than the frequency
    // (24 hours when the value is absent).
    bool eight = s.facts.major > 6 || (s.facts.major == 6 && s.facts.minor >= 2);
    long long minutes = freq < 0 ? 1440 : freq;
    if (info->dwEventType == BEGIN_SYSTEM_CHANGE && eight && minutes > 0 && seq > 0 &&
        time(nullptr) - last < minutes * 60) {
        action_record(u"RestorePointSkipped", detail + u" description=" + desc);
        status->nStatus = ERROR_SUCCESS;
        status->llSequenceNumber = seq;
        return TRUE;
    }
    if (info->dwEventType == BEGIN_SYSTEM_CHANGE) {
        seq++;
        action_record(u"RestorePoint", u"seq=" + wtext::from_utf8(std::to_string(seq)) + u" " + detail +
                                           u" description=" + desc);
    } else {
        action_record(u"RestorePointEnd", detail);
    }
    status->nStatus = ERROR_SUCCESS;
    status->llSequenceNumber = seq;
    return TRUE;
}
