/*
 * Runs Parser over short texts held in memory and compares what it reads with written-out results.
 * For INF lines, set_range gives the text, read_key moves to the next line with a key, read_value
 * steps through that line's values, and token holds the piece last read. The date, version, hex
 * and trim tests instead hand one token to the two-pointer constructor and make a single call.
 * Further tests cover the case folding functions and cat_find_osattr, which searches raw bytes for
 * UTF-16 text. The parser can write into its input, so the line tests pass mutable strings.
 */
#include "base/text.h"
#include "core/version.h"
#include "database/driverpack.h"
#include "database/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::vector<std::string>>;

// Every key line of a text as {key, values...}.
Lines read_lines(std::string &text, Parser &p) {
    Lines out;
    // The range is raw pointers into text, so the string must not be resized while the loop below
    // runs.
    p.set_range(text.data(), text.data() + text.size());
    while (p.read_key()) {
        // Tokens are copied at once because the next read replaces them. A key without values
        // still gives a line of one string.
        std::vector<std::string> line{std::string(p.token())};
        while (p.read_value())
            line.emplace_back(p.token());
        out.push_back(line);
    }
    return out;
}

// Members are built in the order they are declared, so drp and strings must stay above parser,
// which takes both. Tests add to strings after the parser exists and still see the new entries
// used.
struct ParserFixture : ::testing::Test {
    Driverpack drp{u"d", u"p.7z", nullptr};
    StringMap strings;
    Parser parser{&drp, strings, u"\\x.inf"};
};

struct TokenCase {
    const char *name;
    std::string text;
    Lines expected;
};

class ParserLines : public ParserFixture, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ParserLines, GivesTheKeysAndValuesOfEachLine) {
    // The parameter is const, while the parser needs text it may write to, hence the copy.
    std::string text = GetParam().text;
    EXPECT_EQ(read_lines(text, parser), GetParam().expected);
}

// A value counts only when something ends it: "b = 2" at the end of the text gives the key b
// alone, and the empty value after "1," is dropped, while the one in "1,,3" is kept. A backslash
// continues a line only before CR LF. Before a bare LF it is read as a value itself, and the "  2"
// after it is skipped as a line without an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ParserLines,
    ::testing::Values(
        TokenCase{"KeyThenLineWithoutEquals", "a=1\r\nb", {{"a", "1"}}},
        TokenCase{"LinesWithoutEqualsAreIgnored", "junk\r\na=1\r\n", {{"a", "1"}}},
        TokenCase{"CommentEndsTheValue", "a = x ; comment\r\nz=1\r\n", {{"a", "x"}, {"z", "1"}}},
        TokenCase{"BlanksAroundKeyAndValue", "  key  =  some value \t\r\n", {{"key", "some value"}}},
        TokenCase{"QuotedValueThenBlankEndsTheList", "a = \"q, r\" , next\r\n", {{"a", "q, r"}}},
        TokenCase{"QuotedValueThenComma", "a = \"q\",next\r\n", {{"a", "q", "next"}}},
        TokenCase{"EmptyValueBetweenCommas", "a = 1,,3\r\n", {{"a", "1", "", "3"}}},
        TokenCase{"EmptyValueBeforeLineEndIsNotRead", "a = 1,\r\n", {{"a", "1"}}},
        TokenCase{"EqualsInsideAValue", "a = b=c\r\n", {{"a", "b=c"}}},
        TokenCase{"QuotedKey", "\"my key\" = v\r\n", {{"my key", "v"}}},
        TokenCase{"ContinuationWithCrLf", "a = 1,\\\r\n  2\r\n", {{"a", "1", "2"}}},
        TokenCase{"ContinuationNeedsCrLf", "a = 1,\\\n  2\r\nb=3\r\n", {{"a", "1", "\\"}, {"b", "3"}}},
        TokenCase{"LastValueWithoutLineEndIsNotRead", "a = 1\r\nb = 2", {{"a", "1"}, {"b"}}},
        TokenCase{"CommentLinesAndBlankLines", "; c\r\n\r\n   ; c2\r\na=1\r\n", {{"a", "1"}}},
        TokenCase{"TrailingQuoteOfABareValueIsDropped", "a = abc\"\r\n", {{"a", "abc"}}},
        TokenCase{"UnclosedQuoteEndsTheLine", "a = \"abc\r\n", {{"a"}}}, TokenCase{"EmptyText", "", {}},
        TokenCase{"OnlyEquals", "=", {}}, TokenCase{"EqualsAsLastCharacter", "abc=", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A key that is just one quote makes read_key return false, so a reading loop ends there and b=2
// is not reached.
TEST_F(ParserFixture, LoneQuoteKeyStopsTheSection) {
    std::string text = "\"=1\r\nb=2\r\n";
    parser.set_range(text.data(), text.data() + text.size());
    EXPECT_FALSE(parser.read_key());
}

// read_key has to pass over unread values by itself, including the continued line " 2", which must
// not be taken for a key. A lone equals sign gives an empty key here because more text follows; as
// the last character it gives none.
TEST_F(ParserFixture, KeysWhoseValuesAreNotReadDoNotStopTheReader) {
    std::string text = "a = 1, \\\r\n 2\r\nb = x\r\n=\r\nc = 3\r\n";
    parser.set_range(text.data(), text.data() + text.size());
    std::vector<std::string> keys;
    while (parser.read_key())
        keys.emplace_back(parser.token());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST_F(ParserFixture, ReadKeyOnAnEmptyRangeIsSafe) {
    parser.set_range(nullptr, nullptr);
    EXPECT_FALSE(parser.read_key());
    EXPECT_FALSE(parser.read_value());
    char c = 'x';
    // An empty range at a real address: start and end are equal, so c lies outside it.
    parser.set_range(&c, &c);
    EXPECT_FALSE(parser.read_key());
}

struct SubstCase {
    const char *token;
    const char *expected;
};

class Substitution : public ParserFixture, public ::testing::WithParamInterface<SubstCase> {};

// The table's keys are lower case, and a name between percent signs is lower-cased before the
// lookup, so %Mfg% finds mfg.
TEST_P(Substitution, ReplacesStringsKeys) {
    strings.try_emplace("mfg", "Acme");
    strings.try_emplace("b", "Bee");
    std::string text = std::string("k=") + GetParam().token + "\r\n";
    Lines lines = read_lines(text, parser);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][1], GetParam().expected);
}

// The closing percent sign may be missing at the end of the token, as in %MFG. When a name is
// unknown, its closing sign can open the next one: in %x%mfg% the x is not found, so "%x" stays
// and %mfg% becomes Acme. A name that directly follows a replaced one, as in %mfg%%b%, stays as
// written.
INSTANTIATE_TEST_SUITE_P(Strings, Substitution,
                         ::testing::Values(SubstCase{"%Mfg%", "Acme"}, SubstCase{"%MFG", "Acme"},
                                           SubstCase{"x%mfg%y", "xAcmey"}, SubstCase{"%none%", "%none%"},
                                           SubstCase{"100%%", "100%%"}, SubstCase{"%mfg%%b%", "Acme%b%"},
                                           SubstCase{"%x%mfg%", "%xAcme"},
                                           SubstCase{"%b% and %mfg%", "Bee and Acme"},
                                           SubstCase{"50%", "50%"}, SubstCase{"%", "%"}));

// The lower-casing for the lookup happens in the caller's buffer, so the text changes even when no
// replacement is found.
TEST_F(ParserFixture, UnresolvedKeyIsLowerCasedInTheText) {
    std::string text = "k=%None%\r\n";
    read_lines(text, parser);
    EXPECT_EQ(text, "k=%none%\r\n");
}

TEST_F(ParserFixture, KeysAreSubstitutedToo) {
    strings.try_emplace("dev", "Device Name");
    std::string text = "%Dev% = inst\r\n";
    EXPECT_EQ(read_lines(text, parser), (Lines{{"Device Name", "inst"}}));
}

// Uncut, the value would be 3000 + 1 + 3000 = 6001 characters. It stops one short of the buffer
// size instead of failing.
TEST_F(ParserFixture, LongSubstitutionIsCutAtTheBuffer) {
    strings.try_emplace("k", std::string(3000, 'v'));
    std::string text = "a = %k% %k%\r\n";
    Lines lines = read_lines(text, parser);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][1].size(), PARSER_SUBST_BUFFER - 1);
}

// Every byte value, at every place of the 16-byte steps and in the tail, folds as the one-byte
// ASCII rule does: letters only, bytes above 0x7F untouched.
TEST(InfCaseFolding, EveryByteFoldsAsTheAsciiRule) {
    // The lengths cover a tail alone (1 and 15), one full step (16), a step with one byte left
    // over (17), and two steps with eight left over (40).
    for (size_t len : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(40)}) {
        for (int first = 0; first < 256; first += 7) {
            std::string text(len, 0);
            for (size_t i = 0; i < len; i++)
                text[i] = char((first + int(i) * 13) & 0xFF);
            // Both functions fold in place, so the original is kept to compare against.
            std::string lower = text, upper = text;
            str_tolower(lower.data(), lower.size());
            str_toupper(upper.data(), upper.size());
            for (size_t i = 0; i < len; i++) {
                ASSERT_EQ(lower[i], ascii_tolower(text[i])) << len << " " << int(uint8_t(text[i]));
                ASSERT_EQ(upper[i], ascii_toupper(text[i])) << len << " " << int(uint8_t(text[i]));
            }
        }
    }
}

// With a null pack the parser leaves %mfg% alone, even though the table has an entry for it.
TEST(ParserWithoutOwner, DoesNotSubstitute) {
    StringMap strings{{"mfg", "Acme"}};
    Parser p(nullptr, strings, u"");
    std::string text = "k=%mfg%\r\n";
    EXPECT_EQ(read_lines(text, p), (Lines{{"k", "%mfg%"}}));
}

struct DateCase {
    const char *text;
    int month, day, year;
};

class Dates : public ::testing::TestWithParam<DateCase> {};

TEST_P(Dates, ReadMonthDayYear) {
    std::string t = GetParam().text;
    Version v{};
    // This constructor makes the whole range the current token, so no read_key or read_value is
    // needed first.
    Parser(t.data(), t.data() + t.size()).read_date(&v);
    EXPECT_EQ(v.month, GetParam().month);
    EXPECT_EQ(v.day, GetParam().day);
    EXPECT_EQ(v.year, GetParam().year);
}

// A year below 100 has 1900 added: "06" gives 1906, and a missing year counts as 0 and gives 1900.
// Text without digits leaves month and day at 0.
INSTANTIATE_TEST_SUITE_P(DriverVer, Dates,
                         ::testing::Values(DateCase{"6/21/2006", 6, 21, 2006},
                                           DateCase{"06-21-06", 6, 21, 1906},
                                           DateCase{"  06/21/2006", 6, 21, 2006},
                                           DateCase{"12/2", 12, 2, 1900}, DateCase{"", 0, 0, 1900},
                                           DateCase{"abc", 0, 0, 1900}));

TEST(ParserNumbers, DateStopsAtTheTokenEnd) {
    // The token is "1/2"; the digits after it belong to another text.
    std::string t = "1/2/2008";
    Version v{};
    // Only the first three characters are in the range. Reading on would give the year 2008, so
    // 1900 shows that the end is respected.
    Parser(t.data(), t.data() + 3).read_date(&v);
    EXPECT_EQ(v.month, 1);
    EXPECT_EQ(v.day, 2);
    EXPECT_EQ(v.year, 1900);
}

struct VersionCase {
    const char *text;
    int v1, v2, v3, v4;
};

class Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Versions, ReadFourParts) {
    std::string t = GetParam().text;
    Version v{};
    Parser(t.data(), t.data() + t.size()).read_version(&v);
    EXPECT_EQ(v.ver1, GetParam().v1);
    EXPECT_EQ(v.ver2, GetParam().v2);
    EXPECT_EQ(v.ver3, GetParam().v3);
    EXPECT_EQ(v.ver4, GetParam().v4);
}

// A part too large for an int is held at 2147483647, and reading goes on with the next part, here
// 1. Missing parts are 0.
INSTANTIATE_TEST_SUITE_P(DriverVer, Versions,
                         ::testing::Values(VersionCase{"1.2.3.4", 1, 2, 3, 4},
                                           VersionCase{"10.0", 10, 0, 0, 0},
                                           VersionCase{"6.1.7600.16385", 6, 1, 7600, 16385},
                                           VersionCase{"99999999999.1", 2147483647, 1, 0, 0},
                                           VersionCase{"", 0, 0, 0, 0}));

struct HexCase {
    const char *text;
    int value;
};

class Hex : public ::testing::TestWithParam<HexCase> {};

TEST_P(Hex, ReadsFeatureScore) {
    std::string t = GetParam().text;
    EXPECT_EQ(Parser(t.data(), t.data() + t.size()).read_hex(), GetParam().value);
}

// After the 0x prefix two digits count, so 0x100 gives 1 * 16 + 0 = 16. A capital X is not taken
// as a prefix but as a digit worth 88 - 65 + 10 = 33.
INSTANTIATE_TEST_SUITE_P(FeatureScore, Hex,
                         ::testing::Values(HexCase{"FF", 255}, HexCase{"0xFF", 255}, HexCase{"0x0", 0},
                                           HexCase{"00", 0}, HexCase{"0x100", 16}, HexCase{"0xE0", 224},
                                           HexCase{"ff", 255}, HexCase{"7", 7}, HexCase{"", 0},
                                           HexCase{"0X1", 33 * 16 + 1}));

// The blanks must go first, or the closing quote would not be last. Then one quote is taken from
// each end, leaving the inner pair.
TEST(ParserTrim, RemovesTrailingBlanksAndOnePairOfQuotes) {
    std::string t = "\"\"abc\"\"  ";
    Parser p(t.data(), t.data() + t.size());
    p.trim_token();
    EXPECT_EQ(p.token(), "\"abc\"");
}

// Writes the low byte of each unit first, whatever the byte order of the machine running the test.
std::string utf16(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

std::string osattr_block(const std::u16string &value) {
    std::string b = utf16(u"OSAttr");
    // The six letters take 12 bytes, so this adds six filler bytes and the value starts at byte 18
    // of the block.
    b.resize(18, '\x05');
    b += utf16(value);
    b += std::string(2, '\0');
    return b;
}

TEST(CatFindOsattr, FindsTheLongestValue) {
    // The first block starts at byte 7 and the second at 7 + 30 + 5 = 42, so the letters must be
    // found at odd and even offsets. The longest value is in the middle, so neither the first nor
    // the last hit would do.
    std::string cat = std::string(7, '\x30') + osattr_block(u"2:5.1") + std::string(5, 'z') +
                      osattr_block(u"2:5.1,2:6.0,2:6.1") + osattr_block(u"2:6.2");
    char out[CAT_OSATTR_BUFFER];
    cat_find_osattr(out, cat.data(), cat.size());
    EXPECT_STREQ(out, "2:5.1,2:6.0,2:6.1");
}

TEST(CatFindOsattr, ValueStartsOneByteLaterBeforeADigitOneOrTwo) {
    // Seven filler bytes instead of six put the value at byte 19.
    std::string cat = utf16(u"OSAttr") + std::string(7, '\x0c') + utf16(u"1:6.1") + std::string(2, '\0');
    char out[CAT_OSATTR_BUFFER];
    cat_find_osattr(out, cat.data(), cat.size());
    EXPECT_STREQ(out, "1:6.1");
}

TEST(CatFindOsattr, EmptyWithoutTheLettersOrForShortInput) {
    // The old content makes sure that the first check sees the buffer being emptied, not merely
    // left alone.
    char out[CAT_OSATTR_BUFFER] = "junk";
    std::string cat(100, 'O');
    cat_find_osattr(out, cat.data(), cat.size());
    EXPECT_STREQ(out, "");
    cat_find_osattr(out, "OSA", 3);
    EXPECT_STREQ(out, "");
    cat_find_osattr(out, nullptr, 0);
    EXPECT_STREQ(out, "");
}

TEST(CatFindOsattr, ValueRunningToTheEndIsBounded) {
    // No terminating zero: the value ends with the buffer.
    std::string cat = utf16(u"OSAttr") + std::string(6, '\x01') + utf16(u"2:10.0");
    char out[CAT_OSATTR_BUFFER];
    cat_find_osattr(out, cat.data(), cat.size());
    EXPECT_STREQ(out, "2:10.0");
    // Cut right after the hit.
    cat_find_osattr(out, cat.data(), 13);
    // The 13 bytes hold the letters and one filler byte, so the value's start at byte 18 is
    // already past the end.
    EXPECT_STREQ(out, "");
}

// The result fills the buffer up to its last place, which holds the terminating zero.
TEST(CatFindOsattr, LongValueIsCut) {
    std::string cat = utf16(u"OSAttr") + std::string(6, '\x01') + utf16(std::u16string(3000, u'7'));
    char out[CAT_OSATTR_BUFFER];
    cat_find_osattr(out, cat.data(), cat.size());
    EXPECT_EQ(std::string(out).size(), CAT_OSATTR_BUFFER - 1);
}

} // namespace
