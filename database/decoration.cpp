#include "database/decoration.h"

#include "core/text.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

struct VersionGroup {
    const char *text;
    int base;
    int minbuild;
    int minos;
};

constexpr const char *arch_names[DECORATION_ARCHS] = {"nt", "ntx86", "ntamd64", "ntia64", "ntarm", "ntarm64"};

constexpr int plain_groups = 12;
constexpr VersionGroup plain_group_rows[plain_groups] = {
    {"5", 50, 0, 50},   {"5.0", 50, 0, 50}, {"5.1", 51, 0, 51}, {"5.2", 52, 0, 52},
    {"6", 60, 0, 60},   {"6.0", 60, 0, 60}, {"6.1", 61, 0, 61}, {"6.2", 62, 0, 62},
    {"6.3", 63, 0, 63}, {"6.4", 64, 0, 64}, {"10", 64, 0, 100}, {"10.0", 64, 0, 100},
};

constexpr int builds10[] = {10240, 10586, 14310, 14393, 15063, 16209, 16273, 16288, 16299,
                            17134, 17704, 17735, 17763, 18362, 18363, 18900, 19041, 19042,
                            19043, 19044, 19045, 19586, 20190, 20348, 21250, 21262};
constexpr int builds11[] = {22000, 22621, 22631, 22635, 25216, 25398,
                            25952, 26052, 26063, 26080, 26100, 26200};

constexpr int num_builds10 = sizeof(builds10) / sizeof(builds10[0]);
constexpr int num_builds11 = sizeof(builds11) / sizeof(builds11[0]);
static_assert(plain_groups + num_builds10 + num_builds11 == 50);

constexpr void append(char *dst, int &n, const char *s) {
    while (*s)
        dst[n++] = *s++;
    dst[n] = 0;
}

constexpr void append_number(char *dst, int &n, int v) {
    char digits[12] = {};
    int k = 0;
    do {
        digits[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (k)
        dst[n++] = digits[--k];
    dst[n] = 0;
}

constexpr DecorationTable make_decoration_table() {
    DecorationTable t{};
    for (int g = 0; g < 52; g++) {
        for (int a = 0; a < DECORATION_ARCHS; a++) {
            Decoration &d = t[6 * g + a];
            int n = 0;
            append(d.name, n, arch_names[a]);
            int base = 0;
            if (g < plain_groups) {
                append(d.name, n, ".");
                append(d.name, n, plain_group_rows[g].text);
                base = plain_group_rows[g].base;
                d.minbuild = plain_group_rows[g].minbuild;
                d.minos = plain_group_rows[g].minos;
            } else if (g < 50) {
                int i = g - plain_groups;
                int build = i < num_builds10 ? builds10[i] : builds11[i - num_builds10];
                append(d.name, n, ".10.0...");
                append_number(d.name, n, build);
                base = i < num_builds10 ? 64 : 65;
                // The first two Windows 10 releases carry no minimum build.
                d.minbuild = (build == 10240 || build == 10586) ? 0 : build;
                d.minos = 100;
            } else {
                if (g == 51)
                    append(d.name, n, "..");
                d.decorscore = a == 0 ? 10 : 100;
                d.arch = a;
                continue;
            }
            d.decorscore = a == 0 ? base : base + 100;
            d.arch = a;
        }
    }
    return t;
}

} // namespace

constinit const DecorationTable decoration_table = make_decoration_table();

int parse_decoration(const char *section_name) {
    if (!section_name)
        return -1;
    const char *p = str_istr(section_name, ".nt");
    if (!p)
        return -1;

    // Fields: 0 empty, 1 architecture, 2 major, 3 minor, 4 product type, 5 suite mask, 6 build.
    const char *field[7] = {};
    size_t len[7] = {};
    int nfields = 0;
    const char *s = p;
    while (nfields < 7) {
        const char *dot = std::strchr(s, '.');
        field[nfields] = s;
        len[nfields] = dot ? size_t(dot - s) : std::strlen(s);
        nfields++;
        if (!dot)
            break;
        s = dot + 1;
    }

    char rebuilt[256];
    int n = 0;
    auto put = [&](const char *from, size_t l) {
        for (size_t i = 0; i < l && n < int(sizeof(rebuilt)) - 1; i++)
            rebuilt[n++] = from[i];
    };
    put(".", 1);
    put(field[1], len[1]);
    if (nfields > 2 && len[2]) {
        put(".", 1);
        put(field[2], len[2]);
    }
    if (nfields > 3 && len[3]) {
        put(".", 1);
        put(field[3], len[3]);
    }
    if (nfields > 6 && len[6]) {
        put("...", 3);
        put(field[6], len[6]);
    }
    rebuilt[n] = 0;

    // Every candidate and each models section of its manufacturer asks this: a lookup by the
    // lower-case name instead of a walk over the rows. The first row of a name wins, as in the walk.
    static const std::unordered_map<std::string_view, int> rows = [] {
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < DECORATION_ROWS; i++)
            m.emplace(std::string_view(decoration_table[size_t(i)].name + 2,
                                       strnlen(decoration_table[size_t(i)].name + 2,
                                               sizeof(Decoration::name) - 2)),
                      i);
        return m;
    }();
    char *key = rebuilt + 3; // without ".nt"
    str_tolower(key, std::strlen(key));
    auto it = rows.find(std::string_view(key));
    return it == rows.end() ? -1 : it->second;
}

const std::array<OsMarker, OS_MARKER_ROWS> os_marker_table = {{
    {"5x86", 5, 1, 0},          {"5x86", 5, 2, 0},          {"6x86", 6, 0, 0},
    {"7x86", 6, 1, 0},          {"8x86", 6, 2, 0},          {"81x86", 6, 3, 0},
    {"10x86", 6, 4, 0},         {"10x86", 10, 0, 0},        {"U10x86", 10, 0, 0},
    {"11x86", 11, 0, 0},        {"67x86", 6, 0, 0},         {"6xx86", 6, 0, 0},
    {"78x86", 6, 1, 0},         {"781x86", 6, 1, 0},        {"710x86", 6, 1, 0},
    {"88110x86", 6, 3, 0},      {"8110x86", 6, 3, 0},

    {"5x64", 5, 1, 1},          {"5x64", 5, 2, 1},          {"6x64", 6, 0, 1},
    {"7x64", 6, 1, 1},          {"8x64", 6, 2, 1},          {"81x64", 6, 3, 1},
    {"10x64", 6, 4, 1},         {"10x64", 10, 0, 1},        {"U10x64", 10, 0, 1},
    {"11x64", 11, 0, 1},        {"67x64", 6, 0, 1},         {"6xx64", 6, 0, 1},
    {"78x64", 6, 1, 1},         {"781x64", 6, 1, 1},        {"710x64", 6, 1, 1},
    {"88110x64", 6, 3, 1},      {"8110x64", 6, 3, 1},

    {"5ia64", 5, 1, 2},         {"5ia64", 5, 2, 2},         {"6ia64", 6, 0, 2},
    {"7ia64", 6, 1, 2},         {"8ia64", 6, 2, 2},         {"10ia64", 10, 0, 2},
    {"11ia64", 11, 0, 2},

    {"5arm", 5, 1, 3},          {"5arm", 5, 2, 3},          {"6arm", 6, 0, 3},
    {"7arm", 6, 1, 3},          {"8arm", 6, 2, 3},          {"10arm", 10, 0, 3},
    {"11arm", 11, 0, 3},

    {"5arm64", 5, 1, 4},        {"5arm64", 5, 2, 4},        {"6arm64", 6, 0, 4},
    {"7arm64", 6, 1, 4},        {"8arm64", 6, 2, 4},        {"10arm64", 10, 0, 4},
    {"11arm64", 11, 0, 4},

    {"allnt", 4, 0, -1},        {"allxp", 5, 1, -1},        {"allxp", 5, 2, -1},
    {"all6", 6, 0, -1},         {"all7", 6, 1, -1},         {"all8\\", 6, 2, -1},
    {"all81", 6, 3, -1},        {"all10", 6, 4, -1},        {"all10", 10, 0, -1},
    {"all11", 11, 0, -1},

    {"allntx64x86", 4, 0, -1},  {"all5x86x64", 5, 1, -1},   {"all5x86x64", 5, 2, -1},
    {"all6x86x64", 6, 0, -1},   {"all7x86x64", 6, 1, -1},   {"all8x86x64", 6, 2, -1},
    {"all10x86x64", 10, 0, -1}, {"all11x86x64", 11, 0, -1},

    {"allx86", -1, 0, 0},       {"allx64", -1, 0, 1},       {"all8x86", 6, 2, 0},
    {"all8x64", 6, 2, 1},       {"allia64", -1, 0, 2},      {"allarm", -1, 0, 3},
    {"allarm64", -1, 0, 4},     {"ntx86", -1, 0, 0},        {"ntx64", -1, 0, 1},
    {"x86\\", -1, 0, 0},        {"x64\\", -1, 0, 1},        {"winall", -1, 0, -1},
}};
