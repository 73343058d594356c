/*
 * Pins down a printf-style formatter for 8-bit and UTF-16 text. Most tests format into a string
 * and compare it with a literal; the rest check a capped buffer, a length-only call and the
 * reduction of a format to one letter per argument. The expected values are written out because
 * sizes follow Windows, where %ld is 32 bits, and %s or %S changes its text width with the width
 * of the format.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text.h"

namespace {

TEST(Formatter, IntegerConversionsFollowMicrosoftSizes) {
    struct Case {
        std::string got, want;
    };
    // The casts match what the directives read: 32 bits for l, 64 bits for I64. h and hh keep only
    // the low bits of the int passed: 70000 - 65536 = 4464 and 300 - 256 = 44. With %#x a zero
    // gets no 0x prefix.
    const Case cases[] = {
        {fmt_string("%d", -42), "-42"},
        {fmt_string("%i|%u", 7, 4000000000u), "7|4000000000"},
        {fmt_string("%ld", int32_t(-5)), "-5"},
        {fmt_string("%lu", uint32_t(0xFFFFFFFFu)), "4294967295"},
        {fmt_string("%lx", uint32_t(0xBEEF)), "beef"},
        {fmt_string("%I64d", int64_t(-9000000000LL)), "-9000000000"},
        {fmt_string("%lld", (long long)9000000000LL), "9000000000"},
        {fmt_string("%I64X", uint64_t(0x123456789ABCULL)), "123456789ABC"},
        {fmt_string("%I32d", -1), "-1"},
        {fmt_string("%zu", size_t(123456789012ULL)), "123456789012"},
        {fmt_string("%hd", 70000), "4464"},
        {fmt_string("%hhu", 300), "44"},
        {fmt_string("%X", 0xABCDu), "ABCD"},
        {fmt_string("%o", 8), "10"},
        {fmt_string("%#o", 8), "010"},
        {fmt_string("%#x|%#x", 255, 0), "0xff|0"},
        {fmt_string("%d", INT_MIN), "-2147483648"},
        {fmt_string("%I64d", INT64_MIN), "-9223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Formatter, FlagsWidthAndPrecision) {
    struct Case {
        std::string got, want;
    };
    // Precision sets the least number of digits, width the least number of characters. For [%8.3d]
    // and -7 the digits become 007, the sign makes it -007, and four blanks fill up to eight. A
    // negative * width pads on the right, and zero with precision 0 prints no digits.
    const Case cases[] = {
        {fmt_string("[%5d]", 42), "[   42]"},
        {fmt_string("[%-5d]", 42), "[42   ]"},
        {fmt_string("[%05d]", -42), "[-0042]"},
        {fmt_string("[%+d|% d]", 5, 5), "[+5| 5]"},
        {fmt_string("[%.3d]", 7), "[007]"},
        {fmt_string("[%8.3d]", -7), "[    -007]"},
        {fmt_string("[%08.3d]", 7), "[     007]"}, // precision turns the 0 flag off
        {fmt_string("[%.0d]", 0), "[]"},
        {fmt_string("[%*d]", 4, 1), "[   1]"},
        {fmt_string("[%*d]", -4, 1), "[1   ]"},
        {fmt_string("[%.*d]", 3, 1), "[001]"},
        {fmt_string("[%7ld]", int32_t(1234)), "[   1234]"},
        {fmt_string("[%02d_%02d]", 3, 12), "[03_12]"},
        {fmt_string("[%-4s|%4s]", "ab", "cd"), "[ab  |  cd]"},
        {fmt_string("[%.2s]", "abcdef"), "[ab]"},
        {fmt_string("[%c%c]", 'o', 'k'), "[ok]"},
        {fmt_string("100%%"), "100%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Formatter, NarrowFormatTextWidths) {
    // 8-bit format: %s 8-bit, %S wide, %ws/%ls wide, %hs 8-bit; wide text goes to Windows-1252.
    EXPECT_EQ(fmt_string("%s|%S", "abc", u"d\u00e9f"), "abc|d\xe9"
                                                       "f");
    EXPECT_EQ(fmt_string("%ws|%ls|%hs", u"w", u"l", "h"), "w|l|h");
    EXPECT_EQ(fmt_string("%S", u"\u20ac\u4e2d"), "\x80?");
    EXPECT_EQ(fmt_string("%S", u"\U0001F600"), "?"); // one character, one "?"
    EXPECT_EQ(fmt_string("%C%c", int(u'\u00e9'), 'x'), "\xe9x");
    EXPECT_EQ(fmt_string("%s|%S", (const char *)nullptr, (const char16_t *)nullptr), "(null)|(null)");
}

TEST(Formatter, WideFormatTextWidths) {
    // Wide format: %s wide, %S 8-bit (Windows-1252 to UTF-16).
    EXPECT_EQ(wfmt_string(u"%s|%S", u"\u4e2d", "\x80x"), u"\u4e2d|\u20acx");
    EXPECT_EQ(wfmt_string(u"%hs|%ws|%ls", "h", u"w", u"l"), u"h|w|l");
    // Where char is signed, int('\x80') is -128, so %C must cut it down to the byte 0x80 before
    // the code page gives the euro sign.
    EXPECT_EQ(wfmt_string(u"%c%C", int(u'\u4e2d'), int('\x80')), u"\u4e2d\u20ac");
    EXPECT_EQ(wfmt_string(u"%4d.%-3s.", 12, u"ab"), u"  12.ab .");
    EXPECT_EQ(wfmt_string(u"%s", (const char16_t *)nullptr), u"(null)");
}

TEST(Formatter, FloatsAndPointers) {
    EXPECT_EQ(fmt_string("%.2f", 3.14159), "3.14");
    EXPECT_EQ(fmt_string("%8.3f|%-8.1f|", 2.5, 2.5), "   2.500|2.5     |");
    EXPECT_EQ(fmt_string("%g", 0.5), "0.5");
    EXPECT_EQ(fmt_string("%e", 1000.0), "1.000000e+03");
    EXPECT_EQ(wfmt_string(u"%.1f%%", 99.95), u"100.0%");
    EXPECT_EQ(fmt_string("%p", (void *)0x12ab), "00000000000012AB");
}

TEST(Formatter, RefusesPercentN) {
    int target = 77;
    // %n still takes its pointer from the argument list without writing through it. Were the
    // pointer left there, %d would read it instead of the 5.
    EXPECT_EQ(fmt_string("a%nb%d", &target, 5), "ab5");
    EXPECT_EQ(target, 77);
}

TEST(Formatter, UnknownDirectiveShownAsWritten) {
    // An unknown directive takes no argument, so the 3 is left for %d.
    EXPECT_EQ(fmt_string("%y|%d", 3), "%y|3");
}

TEST(Formatter, BoundedOutputReturnsFullLength) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // hello-12345 has 11 characters; a cap of 5 leaves room for four and the terminator.
    int n = fmt_snprintf(buf, 5, "%s-%d", "hello", 12345);
    EXPECT_EQ(n, 11);
    EXPECT_STREQ(buf, "hell");
    EXPECT_EQ(buf[5], 'Z'); // nothing past cap
    EXPECT_EQ(fmt_snprintf(nullptr, 0, "%d", 123), 3);
    char one[1] = {'Z'};
    EXPECT_EQ(fmt_snprintf(one, 1, "abc"), 3);
    EXPECT_EQ(one[0], 0);

    char16_t w[4];
    EXPECT_EQ(wfmt_snprintf(w, 4, u"%s", u"abcdef"), 6);
    EXPECT_EQ(std::u16string(w), u"abc");
}

TEST(Formatter, HugeWidthFromFormatIsCapped) {
    std::string s = fmt_string("%999999999d", 1);
    // The limit is 65536 characters plus one, far below the width asked for; the last character
    // shows that the number itself is still printed.
    EXPECT_LE(s.size(), size_t(1 << 16) + 1);
    EXPECT_EQ(s.back(), '1');
}

int length_of(const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vscwprintf_len(fmt, ap);
    va_end(ap);
    return n;
}

TEST(Formatter, MeasuresWideLength) {
    EXPECT_EQ(length_of(u"%s=%d", u"abc", 1234), 8);
    EXPECT_EQ(length_of(u""), 0);
}

TEST(Formatter, SignatureComparesConversions) {
    // Here w is wide text, s 8-bit text, d a 32-bit integer, q a 64-bit one, f a float and p a
    // pointer; %% takes no argument and adds no letter.
    EXPECT_EQ(fmt_signature(u"%s has %d drivers (%S) %I64d %5.2f %% %p"), "wdsqfp");
    // Each * adds a d of its own, since it takes an int before the value. %y and the lone % at the
    // end add nothing.
    EXPECT_EQ(fmt_signature(u"%-*.*ls %hs %c %lu %llx %n %y 100%"), "ddwsddqn");
    // Same conversions in another order or width differ; other texts around them do not matter.
    EXPECT_EQ(fmt_signature(u"Treiber %d: %s"), fmt_signature(u"Driver %d: %s"));
    EXPECT_NE(fmt_signature(u"%s %d"), fmt_signature(u"%d %s"));
    EXPECT_NE(fmt_signature(u"%s"), fmt_signature(u"%S"));
    EXPECT_EQ(fmt_signature(nullptr), "");
    EXPECT_TRUE(fmt_compatible(u"%d Treiber in %s", u"%d drivers in %s"));
    EXPECT_FALSE(fmt_compatible(u"%s Treiber", u"%d drivers"));
    EXPECT_FALSE(fmt_compatible(u"%d %d", u"%d"));
}

} // namespace
