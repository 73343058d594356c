/*
 * Answers lookups in a fixed table of Windows versions, by row number or by version and server
 * flag. The getters check the row first, so the -1 of a failed winver_find can be passed straight
 * on to them and yields their fallback values.
 */
#include "inventory/winver.h"

namespace {

struct WinverRow {
    int version;
    int server;
    const char16_t *name;
};

// Order matters where version and flag repeat: winver_find(100, 1) gives row 14, Windows Server
// 2016, and the 2019 and 2022 rows are reached by number only. Keep winver_count equal to the
// number of rows, since missing ones would have a null name.
const WinverRow winver_table[winver_count] = {
    {50, 0, u"Windows 2000"},
    {51, 0, u"Windows XP"},
    {52, 0, u"Windows XP 64"},
    {52, 1, u"Windows Server 2003"},
    {52, 1, u"Windows Server 2003 R2"},
    {60, 0, u"Windows Vista"},
    {60, 1, u"Windows Server 2008"},
    {61, 1, u"Windows Server 2008 R2"},
    {61, 0, u"Windows 7"},
    {62, 1, u"Windows Server 2012"},
    {62, 0, u"Windows 8"},
    {63, 1, u"Windows Server 2012 R2"},
    {63, 0, u"Windows 8.1"},
    {64, 0, u"Windows 10 Tech Preview"},
    {100, 1, u"Windows Server 2016"},
    {100, 1, u"Windows Server 2019"},
    {100, 1, u"Windows Server 2022"},
    {100, 0, u"Windows 10"},
    {110, 0, u"Windows 11"},
    {110, 1, u"Windows Server 2025"},
};

bool row_valid(int row) {
    return row >= 0 && row < winver_count;
}

} // namespace

int winver_get_version(int row) {
    return row_valid(row) ? winver_table[row].version : -1;
}

const char16_t *winver_get_name(const char16_t *fallback, int row) {
    return row_valid(row) ? winver_table[row].name : fallback;
}

int winver_get_server(int row) {
    return row_valid(row) ? winver_table[row].server : 0;
}

int winver_find(int version, int server) {
    for (int i = 0; i < winver_count; i++)
        if (winver_table[i].version == version && winver_table[i].server == server)
            return i;
    return -1;
}
