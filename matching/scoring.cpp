#include "matching/scoring.h"

#include "core/format.h"
#include "core/text.h"

#include <limits>

int decor_fit_row(int decorscore, int arch, int minbuild, int minos, const WinFacts &win) {
    int major = win.major == 11 ? 10 : win.major;
    int cur = major * 10 + win.minor;
    int sysarch = win.is64 ? 2 : 1;
    if (arch != 0 && arch != sysarch)
        return 0;
    if (minos > 0) {
        if (cur < minos)
            return 0;
        if (minos >= 100 && minbuild > 14309 && cur == minos && win.build < minbuild)
            return 0;
    }
    return decorscore;
}

int markerscore_of(const MarkerMatch &m, const WinFacts &win) {
    int score = 0;
    if (m.major >= 0 && m.minor >= 0) {
        if (m.major == win.major)
            score = m.minor == win.minor ? 11 : win.minor > m.minor ? 3 : 1;
        else
            score = win.major >= m.major && win.minor >= m.minor ? 3 : 1;
    } else if (m.major < 0) {
        score = m.any ? 3 : 0;
    }
    if (m.arch >= 0) {
        if (m.arch == (win.is64 ? 1 : 0))
            score += 0x14;
    } else if (score != 0) {
        score += 4;
    }
    return score;
}

const MakerRow maker_table[MAKER_ROWS] = {
    {u"Acer", {u"acer", u"emachines", u"packard", u"bell", u"gateway", u"aspire", nullptr}},
    {u"Apple", {u"apple", nullptr}},
    {u"Asus", {u"asus", nullptr}},
    {u"OEM", {u"clevo", u"eurocom", u"sager", u"iru", u"viewsonic", u"viewbook", nullptr}},
    {u"Dell", {u"dell", u"alienware", u"arima", u"jetway", u"gericom", nullptr}},
    {u"Fujitsu", {u"fujitsu", u"sieme", nullptr}},
    {u"OEM", {u"ecs", u"elitegroup", u"roverbook", u"rover", u"shuttle", nullptr}},
    {u"HP", {u"hp", u"hewle", u"compaq", nullptr}},
    {u"OEM", {u"intel", u"wistron", nullptr}},
    {u"Lenovo", {u"lenovo", u"compal", u"ibm", nullptr}},
    {u"LG", {u"lg", nullptr}},
    {u"OEM", {u"mitac", u"mtc", u"depo", u"getac", nullptr}},
    {u"MSI", {u"msi", u"micro-star", nullptr}},
    {u"Panasonic", {u"panasonic", u"matsushita", nullptr}},
    {u"OEM", {u"quanta", u"prolink", u"nec", u"k-systems", u"benq", u"vizio", nullptr}},
    {u"OEM", {u"pegatron", u"medion", nullptr}},
    {u"Samsung", {u"samsung", nullptr}},
    {u"Gigabyte", {u"gigabyte", nullptr}},
    {u"Sony", {u"sony", u"vaio", nullptr}},
    {u"Toshiba", {u"toshiba", nullptr}},
    {u"OEM", {u"twinhead", u"durabook", nullptr}},
    {u"NEC", {u"Nec_brand", u"nec", nullptr}},
};

std::string notebook_marker_for(const char16_t *manufacturer) {
    std::string marker = "OEM_nb";
    if (!manufacturer)
        return marker;
    for (const MakerRow &row : maker_table)
        for (const char16_t *const *w = row.words; *w; w++)
            if (str16_istr(manufacturer, *w))
                marker = fmt_string("%S_nb", row.marker);
    return marker;
}

uint32_t score_with_feature(uint32_t base, uint64_t feature, int major) {
    if (major < 6)
        return base;
    constexpr uint64_t top = std::numeric_limits<uint32_t>::max();
    if (feature > top >> 16)
        return uint32_t(top);
    uint64_t sum = uint64_t(base) + (feature << 16);
    return sum > top ? uint32_t(top) : uint32_t(sum);
}

bool folder_feature(const char *folder, uint64_t *feature) {
    const char *p = folder ? str_istr(folder, "feature_") : nullptr;
    if (!p)
        return false;
    uint64_t v = 0;
    for (p += 8; *p >= '0' && *p <= '9'; p++)
        v = v > (uint64_t(1) << 40) ? v : v * 10 + uint64_t(*p - '0');
    *feature = v;
    return true;
}
