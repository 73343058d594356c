// Bounded, deterministic random mutation of INF and catalogue texts: every input must be indexed or
// refused without a crash (run it under the sanitizers).
#include "database/decoration.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"
#include "database/indexer.h"
#include "database/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, which the assertion on the seeds catches.
// Binary mode keeps line ends and UTF-16 bytes as they are on disk.
std::string read_fixture(const char *name) {
    std::ifstream f(std::string(CRVN_SOURCE_DIR) + "/tests/data/inf/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const char *const tokens[] = {"[",
                              "]",
                              "=",
                              ",",
                              ";",
                              "\\\r\n",
                              "\\",
                              "%",
                              "%%",
                              "%a%",
                              "\"",
                              "\r\n",
                              "\n",
                              "\r",
                              " ",
                              "\t",
                              "[Strings]",
                              "a=%a%%a%",
                              "[Version]",
                              ".nt",
                              ".NTamd64.10.0",
                              "0x",
                              "FeatureScore=",
                              "DriverVer=",
                              "[Manufacturer]",
                              "\0",
                              "\xff\xfe"};

// Applies one to eight random edits to a copy of the text. The generator is passed by reference,
// so its state moves on and the next call draws other edits.
std::string mutate(std::string s, std::mt19937 &rng) {
    int steps = 1 + int(rng() % 8);
    for (int i = 0; i < steps; i++) {
        // The position may equal the length, which is valid for inserting at the end; the cases
        // that touch an existing byte test for it.
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        case 0:
            if (!s.empty() && at < s.size())
                s[at] = char(rng());
            break;
        case 1: {
            const char *t = tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))];
            // The token "\0" looks empty as a C string, so it is spotted by its first byte and
            // inserted as one real NUL.
            s.insert(at, *t ? std::string(t) : std::string(1, '\0'));
            break;
        }
        case 2:
            if (at < s.size())
                s.erase(at, 1 + rng() % 16);
            break;
        case 3:
            s.resize(at);
            break;
        case 4:
            if (!s.empty()) {
                size_t from = rng() % s.size();
                s.insert(at, s.substr(from, 1 + rng() % 64));
            }
            break;
        case 5:
            // Runs of up to 300 equal letters make overlong names; from 20000 bytes on this step
            // adds nothing.
            if (s.size() < 20000)
                s.insert(at, std::string(1 + rng() % 300, char('A' + rng() % 26)));
            break;
        }
    }
    return s;
}

// Reads every fact of every record, as the matcher and the text dump will.
void walk(Driverpack &drp) {
    genhashes(&drp);
    EXPECT_TRUE(driverpack_records_valid(&drp));
    char name[SECTIONNAME_BUFFER];
    for (size_t i = 0; i < drp.manufacturer_list.size(); i++)
        for (int k = 0; k < drp.manufacturer_list[i].section_count; k++) {
            driverpack_sectionname(&drp, name, k, int(i));
            (void)parse_decoration(name);
        }
    for (size_t i = 0; i < drp.hwid_list.size(); i++) {
        HwidMatch hm(&drp, i);
        (void)hm.get_hwid();
        (void)hm.get_description();
        (void)hm.get_decorated_section();
        (void)hm.get_manufacturer();
        (void)hm.section_contains("nt");
        (void)hm.get_feature();
        (void)hm.catalog_bits();
        (void)hm.get_os_marker();
        for (int n = 0; n < NUM_VERSIONS; n++)
            (void)hm.get_version_pair(n);
        // The index is keyed by the hash of the ID text, so each recorded ID must be found under
        // its own hash.
        int found = 0;
        (void)drp.indexes.find(int(aphash(hm.get_hwid(), std::strlen(hm.get_hwid()))), &found);
        EXPECT_TRUE(found);
    }
    int pos, feature, bits = 0;
    int32_t cat = 0;
    if (!drp.hwid_list.empty()) {
        HwidMatch hm(&drp, 0);
        // Section and ID are taken from record 0 itself, so the search has at least one match and
        // must not return a negative position.
        driverpack_findinstalled(&drp, hm.get_decorated_section(), hm.get_hwid(), 0, &pos, &cat, &bits,
                                 &feature);
        EXPECT_GE(pos, 0);
    }
}

TEST(IndexerFuzz, RandomlyMutatedInfTextsAreIndexedWithoutACrash) {
    std::vector<std::string> seeds = {read_fixture("decorated.inf"), read_fixture("pickrules.inf"),
                                      read_fixture("strings.inf"), read_fixture("utf16.inf")};
    for (const std::string &s : seeds)
        ASSERT_FALSE(s.empty());
    // References nest here: Provider holds three of b, b holds six of a, and a holds four of
    // itself. One round of expansion per level would already give 3 * 6 * 4 = 72 references.
    seeds.push_back(
        "[Strings]\r\na=%a%%a%%a%%a%\r\nb=%a%%a%%a%%a%%a%%a%\r\n[Version]\r\nProvider=%b%%b%%b%\r\n");

    // The fixed seed makes round r edit the same text in the same way on each run; each of the
    // five seeds gets 300 of the 1500 rounds.
    std::mt19937 rng(20061221);
    const int rounds = 1500;
    for (int r = 0; r < rounds; r++) {
        std::string text = mutate(seeds[r % seeds.size()], rng);
        Driverpack drp(u"drivers", u"DP_Fuzz_1.7z", nullptr);
        // Indexing works on a writable buffer, so each INF call gets its own copy and text stays
        // as mutated for the catalogue scan.
        std::string copy = text;
        driverpack_indexinf_any(&drp, u"f\\", u"x.inf", copy.data(), copy.size());
        // The same text indexed a second time into the same pack.
        copy = text;
        driverpack_indexinf(&drp, u"g\\feature_3\\", u"y.inf", copy.data(), copy.size());
        driverpack_parsecat(&drp, u"f\\", u"x.cat", text.data(), text.size());
        walk(drp);
        // The checks in walk do not stop the test, so this ends it at the first bad round and
        // names that round.
        ASSERT_FALSE(HasFailure()) << "round " << r;
    }
}

TEST(IndexerFuzz, RandomCatalogueBytesAreScannedWithinTheirBounds) {
    std::mt19937 rng(7);
    std::string attr;
    for (char16_t c : std::u16string(u"OSAttr")) {
        attr += char(c);
        attr += '\0';
    }
    for (int r = 0; r < 500; r++) {
        std::string bytes;
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; i++)
            bytes += char(rng() % 4 ? rng() : '2');
        size_t at = bytes.empty() ? 0 : rng() % bytes.size();
        bytes.insert(at, attr);
        // The cut may fall inside the name or right after it, where a scan for the value could run
        // off the end.
        bytes.resize(rng() % (bytes.size() + 1));
        // An exactly sized heap copy lets the sanitizer see any read past the end.
        std::vector<char> heap(bytes.begin(), bytes.end());
        char out[CAT_OSATTR_BUFFER];
        cat_find_osattr(out, heap.data(), heap.size());
        // out starts uninitialised, so this also needs a terminated string when no attribute is
        // found.
        EXPECT_LT(std::strlen(out), CAT_OSATTR_BUFFER);
    }
}

TEST(IndexerFuzz, TokenizerNeverReadsPastItsRange) {
    std::mt19937 rng(99);
    for (int r = 0; r < 2000; r++) {
        std::string s = mutate("a = \"x\", y ; c\r\n%k%=%k%%\\\r\n,,\r\n", rng);
        std::vector<char> heap(s.begin(), s.end());
        Driverpack drp(u"d", u"p.7z", nullptr);
        // k refers to itself, and the empty name gives "%%" something to find.
        StringMap strings{{"k", "v%k%"}, {"", "empty"}};
        Parser p(&drp, strings, u"x");
        p.set_range(heap.data(), heap.data() + heap.size());
        // Counts the tokens of both loops. Eight edits add at most 300 bytes each, so reaching
        // 10000 points to a parser that no longer moves forward.
        int guard = 0;
        while (p.read_key() && guard++ < 10000) {
            Version v{};
            while (p.read_value() && guard++ < 10000) {
                p.read_hex();
                p.read_date(&v);
            }
        }
        EXPECT_LT(guard, 10000);
    }
}

} // namespace
