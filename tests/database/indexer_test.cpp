/*
 * Checks what indexing an INF text leaves in a Driverpack: the INF, manufacturer, description and
 * ID records, the picked install sections, the check value and the joined catalogue attributes.
 * Each test starts with an empty pack from the fixture, feeds it texts read from disk or built in
 * place, and compares the records, mostly flattened to strings so that a whole list is checked at
 * once. Indexing again adds to the same pack, so record numbers run on from one INF to the next.
 * The catalogue test calls genhashes only after both the catalogues and the INF are in, because
 * that call joins them.
 */
#include "database/decoration.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"
#include "database/indexer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_fixture(const char *name) {
    std::ifstream f(std::string(CRVN_SOURCE_DIR) + "/tests/data/inf/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Takes text with bare LF ends; text that already has CRLF would come out with two CRs per line.
std::string crlf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

struct Indexed : ::testing::Test {
    Driverpack drp{u"c:\\drivers", u"DP_Test_1.7z", nullptr};

    // The text is taken by value because the indexer is handed a writable buffer. Calls add up:
    // each one appends its record to drp.inffile.
    void index(std::string text, const char16_t *folder = u"drv\\net\\", const char16_t *name = u"x.inf") {
        driverpack_indexinf_any(&drp, folder, name, text.data(), text.size());
    }
    const char *t(int32_t ofs) const { return drp.get_text(ofs); }

    // "manuf decor|desc|install|picked|feature" per DescRecord.
    std::vector<std::string> descs() const {
        std::vector<std::string> out;
        for (const DescRecord &d : drp.desc_list) {
            std::ostringstream s;
            s << d.manuf_index << " " << d.decor_index << "|" << t(d.desc) << "|" << t(d.install) << "|"
              << t(d.install_picked) << "|" << d.feature;
            out.push_back(s.str());
        }
        return out;
    }
    // "desc pos text" per HwidRecord.
    std::vector<std::string> hwids() const {
        std::vector<std::string> out;
        for (const HwidRecord &h : drp.hwid_list)
            out.push_back(std::to_string(h.desc_index) + " " + std::to_string(h.hwid_pos) + " " +
                          t(h.hwid_text));
        return out;
    }
    // Entry 0 is the base name and the later ones are its decorations, so decor_index in a
    // DescRecord is a position in this list.
    std::vector<std::string> section_names(int m) const {
        std::vector<std::string> out;
        const ManufacturerRecord &r = drp.manufacturer_list[m];
        for (int k = 0; k < r.section_count; k++)
            out.emplace_back(t(drp.get_section_name_entry(r, k)));
        return out;
    }
};

TEST_F(Indexed, DecoratedModelsSectionsGiveOneRecordPerLineAndId) {
    index(read_fixture("decorated.inf"), u"drv\\net\\", u"decorated.inf");

    ASSERT_EQ(drp.inffile.size(), 1u);
    const InfFileRecord &inf = drp.inffile[0];
    EXPECT_STREQ(t(inf.inf_folder), "drv\\net\\");
    EXPECT_STREQ(t(inf.inf_name), "decorated.inf");
    EXPECT_STREQ(t(inf.version_value[VER_CLASS]), "Net");
    EXPECT_STREQ(t(inf.version_value[VER_CLASSGUID]), "{4d36e972-e325-11ce-bfc1-08002be10318}");
    EXPECT_STREQ(t(inf.version_value[VER_PROVIDER]), "Acme Networks");
    EXPECT_STREQ(t(inf.version_value[VER_CATALOGFILE]), "acme.cat");
    EXPECT_STREQ(t(inf.version_value[VER_CATALOGFILE_NTAMD64]), "Acme64.CAT");
    EXPECT_EQ(inf.version_value[VER_CATALOGFILE_NT], 0);
    EXPECT_EQ(inf.version_value[VER_RESERVED], 0);
    for (int32_t pair : inf.version_pair)
        EXPECT_EQ(pair, 0);
    EXPECT_EQ(inf.driver_version.month, 6);
    EXPECT_EQ(inf.driver_version.day, 21);
    EXPECT_EQ(inf.driver_version.year, 2006);
    EXPECT_EQ(inf.driver_version.ver1, 1);
    EXPECT_EQ(inf.driver_version.ver4, 4);
    EXPECT_EQ(inf.inf_size, int32_t(read_fixture("decorated.inf").size()));

    ASSERT_EQ(drp.manufacturer_list.size(), 1u);
    EXPECT_EQ(drp.manufacturer_list[0].inf_index, 0);
    EXPECT_STREQ(t(drp.manufacturer_list[0].manuf_name), "Acme Networks");
    EXPECT_EQ(section_names(0), (std::vector<std::string>{"acmemodels", "ntamd64", "ntx86.6.1"}));

    // The second number picks the models section: 0 is plain acmemodels, 1 is ntamd64, 2 is
    // ntx86.6.1. The same description under two sections still makes two records.
    EXPECT_EQ(descs(), (std::vector<std::string>{
                           "0 0|Acme Gigabit Adapter|Install1|install1.nt|224",
                           "0 1|Acme Gigabit Adapter|Install1|install1.nt|224",
                           "0 2|Quoted Device|Install1|install1.nt|224",
                       }));
    // The first number is the place of the description in desc_list, and the position starts again
    // at 0 for each: description 1 has IDs 0, 1 and 2.
    EXPECT_EQ(hwids(), (std::vector<std::string>{
                           "0 0 PCI\\VEN_1234&DEV_0001",
                           "0 1 PCI\\VEN_1234&CC_0200",
                           "1 0 PCI\\VEN_1234&DEV_0001",
                           "1 1 PCI\\VEN_1234&DEV_0002",
                           "1 2 PCI\\VEN_1234",
                           "2 0 USB\\VID_0001&PID_0002",
                       }));
    // Equal texts share one offset.
    EXPECT_EQ(drp.hwid_list[0].hwid_text, drp.hwid_list[2].hwid_text);
    EXPECT_EQ(drp.desc_list[0].desc, drp.desc_list[1].desc);

    char name[SECTIONNAME_BUFFER];
    driverpack_sectionname(&drp, name, 2, 0);
    EXPECT_STREQ(name, "acmemodels.ntx86.6.1");
    driverpack_sectionname(&drp, name, 0, 0);
    EXPECT_STREQ(name, "acmemodels");
}

TEST_F(Indexed, InstallSectionPickRulesAndFeatureScore) {
    index(read_fixture("pickrules.inf"));
    EXPECT_EQ(section_names(0), (std::vector<std::string>{"m", "ntamd64.10.0"}));
    // A picked name is lower-cased. Where several sections remain as candidates the result is a
    // list, opened by $ and with a comma after each name; {missing} means that no section fits. An
    // absent score gives 255, an empty one 0. M shows that the models section itself can be
    // picked.
    EXPECT_EQ(descs(), (std::vector<std::string>{
                           "0 0|Rule one|A|a.nt|1",
                           "0 0|Rule two|B|b|13",
                           "0 0|Rule four|W|$w.ntx86,w.ntamd64,|32",
                           "0 0|Missing|Nope|{missing}|255",
                           "0 0|No score|C|c|255",
                           "0 0|Empty score|D|d|0",
                           "0 0|Self|M|m|255",
                           "0 1|Rule three|Z|z.ntamd64|3",
                           "0 1|Rule three exact|E|e.ntamd64.10.0|255",
                       }));
    ASSERT_EQ(drp.hwid_list.size(), 9u);
    EXPECT_EQ(hwids()[7], "7 0 ID\\Z");
}

// An install section is read again for every models line that names it, and each reading folds its
// keys where they stand, a [Strings] value too when a key refers to one. An ID that refers to the
// same value folds it back to upper case, so each description shows the value as the readings
// before it left it; the FeatureScore is read each time.
TEST_F(Indexed, InstallSectionsAreReadForEveryLineWithTheirFolding) {
    // On each models line the description is taken first, then the install section is read, then
    // the IDs. Line one records "Mixed", reading [Inst] folds the value to "mixed", and the ID
    // turns it into "MIXED", which line two records. Line two folds it to "mixed" again, and its
    // literal ID2 leaves it so for the lines after it. The score 0x1a is read as hexadecimal 26.
    index(crlf("[Strings]\nk = \"Mixed\"\n"
               "[Manufacturer]\nM = Models\n"
               "[Models]\n"
               "%k% = Inst, %k%\n"
               "%k% = Inst, ID2\n"
               "%k% = Inst, ID3\n"
               "%k% = Plain, ID4\n"
               "%k% = Plain, ID5\n"
               "[Inst]\n%k% = 1\nFeatureScore = 0x1a\n"
               "[Plain]\nFEATURESCORE = 2\n"));
    EXPECT_EQ(descs(), (std::vector<std::string>{
                           "0 0|Mixed|Inst|inst|26",
                           "0 0|MIXED|Inst|inst|26",
                           "0 0|mixed|Inst|inst|26",
                           "0 0|mixed|Plain|plain|2",
                           "0 0|mixed|Plain|plain|2",
                       }));
    EXPECT_EQ(hwids()[0], "0 0 MIXED");
}

TEST_F(Indexed, StringsSectionsTakeTheLastDefinitionInTheFile) {
    index(read_fixture("strings.inf"));
    const InfFileRecord &inf = drp.inffile[0];
    EXPECT_STREQ(t(inf.version_value[VER_PROVIDER]), "Second section");
    // Refers to a key defined later in its own section: the reference stays, lower-cased.
    EXPECT_STREQ(t(inf.version_value[VER_CLASS]), "%q%");
    EXPECT_STREQ(t(inf.version_value[VER_DRIVERPACKAGEDISPLAYNAME]), "first-bee");
    EXPECT_EQ(inf.driver_version.month, 5);
    EXPECT_EQ(inf.driver_version.day, 4);
    EXPECT_EQ(inf.driver_version.year, 2010);
    EXPECT_EQ(inf.driver_version.ver1, 2);
    EXPECT_EQ(inf.driver_version.ver3, 1);
    EXPECT_EQ(inf.driver_version.ver4, 7);
    // No [Manufacturer]: only the INF record.
    EXPECT_TRUE(drp.manufacturer_list.empty());
    EXPECT_TRUE(drp.desc_list.empty());
}

TEST_F(Indexed, Utf16InfWithByteOrderMarkIsIndexedFromItsConvertedText) {
    std::string bytes = read_fixture("utf16.inf");
    ASSERT_TRUE(inf_is_utf16(bytes.data(), bytes.size()));
    index(bytes);
    ASSERT_EQ(drp.inffile.size(), 1u);
    // The two bytes of the mark are dropped and each two-byte unit becomes one byte: 102 bytes on
    // disk would count as 50.
    EXPECT_EQ(drp.inffile[0].inf_size, int32_t((bytes.size() - 2) / 2));
    EXPECT_EQ(drp.inffile[0].driver_version.year, 2019);
    EXPECT_EQ(drp.inffile[0].driver_version.ver1, 10);
    EXPECT_STREQ(t(drp.manufacturer_list[0].manuf_name), "Logitech P\xe9riph\xe9riques");
    EXPECT_EQ(descs(), (std::vector<std::string>{"0 1|Unifying Receiver|Inst|inst|255"}));
    EXPECT_EQ(hwids(), (std::vector<std::string>{"0 0 HID\\VID_046D&PID_C52B"}));
}

TEST_F(Indexed, CheckValueIgnoresCommentsBlankLinesAndLeadingBlanks) {
    const char *base = "[Version]\nSignature=x\n[Manufacturer]\nA=B\n";
    const char *padded =
        "; header comment\n\n[Version]\n   Signature=x\n\t; note\n\n[Manufacturer]\n  A=B\n\n";
    const char *inline_comment = "[Version]\nSignature=x ; note\n[Manufacturer]\nA=B\n";
    index(crlf(base));
    index(crlf(padded));
    index(crlf(inline_comment));
    index(base); // LF-only lines give the same sum
    ASSERT_EQ(drp.inffile.size(), 4u);
    EXPECT_EQ(drp.inffile[0].infcrc, drp.inffile[1].infcrc);
    EXPECT_EQ(drp.inffile[0].infcrc, drp.inffile[3].infcrc);
    // A comment after other text on a line is part of the sum; only a line that begins with one is
    // left out.
    EXPECT_NE(drp.inffile[0].infcrc, drp.inffile[2].infcrc);
    EXPECT_NE(drp.inffile[0].inf_size, drp.inffile[1].inf_size);
}

TEST_F(Indexed, CheckValueIsASignedByteSum) {
    // The literal is split because "\x80a" would be read as a single hex escape. The brackets and
    // line ends add nothing, so the sum is -32.
    index(std::string("[\xff]\r\n\x80") + "a\r\n");
    // Section name 0xFF is -1; the line "\x80a" is -128 + 97.
    EXPECT_EQ(drp.inffile[0].infcrc, -1 + -128 + 97);
}

// Lines of every length around the 16-byte steps of the scan, with bytes of the whole range, blanks
// at line starts, comments and headers, against the sum taken byte by byte.
TEST_F(Indexed, CheckValueOfLinesOfEveryLengthAndByte) {
    std::string text;
    int32_t expected = 0;
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char *ends[] = {"\r\n", "\n", "\r", "\n\n"};
    for (int len = 0; len < 70; len++) {
        if (len % 7 == 0)
            text += "  \t";
        if (len % 5 == 0) {
            text += "; comment \xe9\xff";
        } else {
            for (int i = 0; i < len; i++) {
                char c = char(next() & 0xFF);
                // A line end inside the line would split it, so it is replaced by a byte from 0x80
                // up, for example 0x80 | 5 = 0x85 at i = 5.
                if (c == '\r' || c == '\n')
                    c = char(0x80 | i);
                // At the start of a line these bytes would make it a comment or a header, or be
                // skipped as blanks, and expected would no longer match.
                if (i == 0 && (c == ';' || c == '[' || c == ' ' || c == '\t'))
                    c = 'x';
                text += c;
                expected += static_cast<signed char>(c);
            }
        }
        text += ends[len % 4];
        if (len % 11 == 0) {
            // The header has no line end of its own, so the text of the next length follows the
            // bracket directly. The name is counted, the brackets are not.
            text += "[Sect\xc4" + std::to_string(len) + "]";
            expected += static_cast<signed char>('\xc4');
            for (char c : "Sect" + std::to_string(len))
                expected += static_cast<signed char>(c);
        }
    }
    index(text);
    ASSERT_EQ(drp.inffile.size(), 1u);
    EXPECT_EQ(drp.inffile[0].infcrc, expected);
}

TEST_F(Indexed, SeveralVersionAndManufacturerSections) {
    // Provider is set to "Second" and then overwritten by "First". The same backward order makes
    // M2 manufacturer 0, so ID2 comes before ID1.
    index(crlf("[Version]\nProvider=First\nClass=One\n"
               "[Manufacturer]\nM1=S1\n"
               "[Version]\nProvider=Second\n"
               "[S1]\nd1=i,ID1\n[S2]\nd2=i,ID2\n"
               "[Manufacturer]\nM2=S2\n"));
    // Of several [Version] sections the first in the file has the last word.
    EXPECT_STREQ(t(drp.inffile[0].version_value[VER_PROVIDER]), "First");
    EXPECT_STREQ(t(drp.inffile[0].version_value[VER_CLASS]), "One");
    // Sections that occur more than once are read from the last to the first.
    ASSERT_EQ(drp.manufacturer_list.size(), 2u);
    EXPECT_STREQ(t(drp.manufacturer_list[0].manuf_name), "M2");
    EXPECT_STREQ(t(drp.manufacturer_list[1].manuf_name), "M1");
    EXPECT_EQ(hwids(), (std::vector<std::string>{"0 0 ID2", "1 0 ID1"}));
}

TEST_F(Indexed, SecondInfGetsItsOwnIndex) {
    index(read_fixture("decorated.inf"));
    index(read_fixture("pickrules.inf"), u"\\", u"p.inf");
    ASSERT_EQ(drp.inffile.size(), 2u);
    ASSERT_EQ(drp.manufacturer_list.size(), 2u);
    EXPECT_EQ(drp.manufacturer_list[1].inf_index, 1);
    // decorated.inf leaves three descriptions and six IDs, so the second INF starts at description
    // 3 and ID 6.
    EXPECT_EQ(drp.desc_list[3].manuf_index, 1);
    EXPECT_EQ(drp.hwid_list[6].desc_index, 3);
    HwidMatch hm(&drp, 6);
    EXPECT_STREQ(hm.get_inf_name(), "p.inf");
    EXPECT_STREQ(hm.get_inf_folder(), "\\");
    EXPECT_STREQ(hm.get_hwid(), "ID\\A");
}

TEST_F(Indexed, OverlongManufacturerLineKeepsSixtyFourSectionNames) {
    std::string text = "[Manufacturer]\nM=S";
    // S is entry 0 and NTk is entry k, so the line gives 70 names and NT63 is the last of the 64
    // kept. [S.NT64] exists in the text but is not read.
    for (int i = 1; i < 70; i++)
        text += ",NT" + std::to_string(i);
    text += "\n[S.NT63]\nd=i,ID63\n[S.NT64]\nd=i,ID64\n";
    index(crlf(text));
    ASSERT_EQ(drp.manufacturer_list.size(), 1u);
    EXPECT_EQ(drp.manufacturer_list[0].section_count, 64);
    EXPECT_EQ(descs(), (std::vector<std::string>{"0 63|d|i|{missing}|255"}));
}

TEST_F(Indexed, OverlongNamesAreCut) {
    std::string longname(5000, 'q');
    // The long name serves both as a decoration and as an install section. Neither use finds a
    // section, yet the install text is stored at its full 5000 bytes; only the pick falls back to
    // {missing}.
    index(crlf("[Manufacturer]\nM=S," + longname + "\n[S]\nd=" + longname + ",ID\n"));
    ASSERT_EQ(drp.desc_list.size(), 1u);
    EXPECT_STREQ(t(drp.desc_list[0].install_picked), "{missing}");
    EXPECT_EQ(std::string(t(drp.desc_list[0].install)).size(), 5000u);
}

TEST_F(Indexed, LongFolderNamesAndInstallListsAreCutAt1023) {
    std::string inst(40, 'i');
    std::string text = "[Manufacturer]\nM=S\n[S]\nd=" + inst + ",ID\n";
    // With a section for each decoration but the plain nt one, the candidates pile up, and at more
    // than 40 bytes apiece their list outgrows its room.
    for (const Decoration &d : decoration_table)
        if (std::string(d.name) != "nt")
            text += "[" + inst + "." + d.name + "]\n"; // keep rule 1 out
    std::u16string folder(2000, u'f');
    folder += u"\\";
    index(crlf(text), folder.c_str());
    EXPECT_EQ(std::string(t(drp.inffile[0].inf_folder)), std::string(1023, 'f'));
    ASSERT_EQ(drp.desc_list.size(), 1u);
    std::string picked = t(drp.desc_list[0].install_picked);
    EXPECT_EQ(picked.size(), 1023u);
    // The length 1 + 40 + 6 covers the $, the name and ".nt.5,": the front of the list is intact
    // and only its tail is cut.
    EXPECT_EQ(picked.substr(0, 1 + inst.size() + 6), "$" + inst + ".nt.5,");
}

TEST_F(Indexed, TextWithoutSectionsGivesOnlyTheInfRecord) {
    index("");
    index("no sections at all");
    index("[");
    index("]]]][[[[");
    // Each call leaves an INF record even when no section is found; the first one shows -1 as the
    // mark of an absent date and version.
    EXPECT_EQ(drp.inffile.size(), 4u);
    EXPECT_TRUE(drp.manufacturer_list.empty());
    EXPECT_EQ(drp.inffile[0].driver_version.year, -1);
    EXPECT_EQ(drp.inffile[0].driver_version.ver1, -1);
}

TEST_F(Indexed, CatalogueAttributesJoinTheInfRecordsByLowerCasePath) {
    auto utf16 = [](const std::u16string &s) {
        std::string out;
        for (char16_t c : s) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        return out;
    };
    // The attribute name, six bytes in between, the value, and a 16-bit zero that ends the value.
    std::string cat =
        utf16(u"OSAttr") + std::string(6, '\x01') + utf16(u"2:6.1,2:10.0") + std::string(2, '\0');
    driverpack_parsecat(&drp, u"DRV\\Net\\", u"acme64.cat", cat.data(), cat.size());
    std::string other = utf16(u"OSAttr") + std::string(6, '\x01') + utf16(u"2:5.1") + std::string(2, '\0');
    // The first catalogue of a path wins.
    driverpack_parsecat(&drp, u"drv\\net\\", u"ACME64.cat", other.data(), other.size());
    // This one has no attribute and leaves no record, so of the three catalogues only the first is
    // listed.
    driverpack_parsecat(&drp, u"drv\\net\\", u"unsigned.cat", "nothing", 7);
    EXPECT_EQ(drp.cat_list.size(), 1u);

    // The INF names Acme64.CAT in drv\net\, while the catalogue came as acme64.cat in DRV\Net\;
    // lower-casing makes the two paths equal when genhashes joins them.
    index(read_fixture("decorated.inf"));
    genhashes(&drp);
    const InfFileRecord &inf = drp.inffile[0];
    EXPECT_STREQ(t(inf.version_pair[VER_CATALOGFILE_NTAMD64]), "2:6.1,2:10.0");
    // No catalogue called acme.cat was parsed, so its pair stays 0.
    EXPECT_EQ(inf.version_pair[VER_CATALOGFILE], 0);
    HwidMatch hm(&drp, 0);
    // The two listed versions set one bit each, 8 + 128 = 136.
    EXPECT_EQ(hm.catalog_bits(), 8 + 128);
    EXPECT_STREQ(hm.get_version_pair(VER_CATALOGFILE_NTAMD64), "2:6.1,2:10.0");
}

} // namespace
