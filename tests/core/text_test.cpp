#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(TextHelpers, CaseInsensitiveComparisonsFoldAsciiOnly) {
    EXPECT_EQ(str16_icmp(u"PCI\\VEN_8086", u"pci\\ven_8086"), 0);
    EXPECT_NE(str16_icmp(u"\u00c9", u"\u00e9"), 0);
    EXPECT_LT(str16_icmp(u"abc", u"ABD"), 0);
    EXPECT_EQ(str16_nicmp(u"USB\\VID", u"usb\\xxx", 4), 0);
    EXPECT_EQ(str_icmp("Intel", "INTEL"), 0);
    EXPECT_EQ(str_nicmp("abcX", "ABCy", 3), 0);
    EXPECT_STREQ(str_istr("Hello World", "WORLD"), "World");
    EXPECT_EQ(str16_istr(u"abc", u"x"), nullptr);
    EXPECT_EQ(std::u16string(str16_istr(u"a%ProgramFiles%b", u"%programfiles%")), u"%ProgramFiles%b");
    EXPECT_EQ(std::u16string(str16_str(u"abcabc", u"ca")), u"cabc");
    EXPECT_EQ(str16_str(u"abc", u"C"), nullptr);
}

TEST(TextHelpers, BoundedCopies) {
    char16_t b[4];
    EXPECT_EQ(str16_copy(b, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(b), u"abc");
    EXPECT_EQ(str16_copy(b, 4, u"a"), 1u);
    EXPECT_EQ(str16_cat(b, 4, u"bcd"), 3u);
    EXPECT_EQ(std::u16string(b), u"abc");
    char c[3];
    EXPECT_EQ(str_copy(c, 3, "xyz"), 2u);
    EXPECT_STREQ(c, "xy");
}

TEST(TextHelpers, Windows1252RoundTrip) {
    EXPECT_EQ(ansi_to_u16("\x80\x8a\x9f\xe9\x81"), u"\u20ac\u0160\u0178\u00e9\u0081");
    EXPECT_EQ(u16_to_ansi(u"\u20ac\u0160\u0178\u00e9\u0081"), "\x80\x8a\x9f\xe9\x81");
    EXPECT_EQ(u16_to_ansi(u"\u4e2d\u0100"), "??");
    EXPECT_EQ(u16_to_ansi(u"a\U0001F600b"), "a?b");
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(uint8_t(u16_char_to_ansi(ansi_char_to_u16(uint8_t(c)))), c);
}

TEST(TextHelpers, Utf8RoundTrip) {
    std::u16string s = u"Ger\u00e4t \u4e2d \U0001F600";
    EXPECT_EQ(u16(utf8(s)), s);
    EXPECT_EQ(utf8(u"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(u16("\xff"), u"\ufffd");
    EXPECT_EQ(utf8((const char16_t *)nullptr), "");
}

TEST(TextHelpers, Unicode2AnsiSkipsByteOrderMark) {
    const char16_t with_bom[] = u"\ufeffabc\u00e9";
    char out[16];
    memset(out, 'Z', sizeof out);
    int n = unicode2ansi(with_bom, out, 10); // five characters, 10 bytes
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(out, "abc\xe9");
    const char16_t plain[] = u"abcd";
    EXPECT_EQ(unicode2ansi(plain, out, 8), 4);
    EXPECT_STREQ(out, "abcd");
    // A lone FF byte is no byte-order mark: U+00FF is the character \xff.
    const char16_t yuml[] = u"\u00ffx";
    EXPECT_EQ(unicode2ansi(yuml, out, 4), 2);
    EXPECT_STREQ(out, "\xffx");
    // An odd byte count converts the whole characters only.
    EXPECT_EQ(unicode2ansi(plain, out, 5), 2);
    EXPECT_STREQ(out, "ab");
}

TEST(TextHelpers, Unicode2AnsiReadsUnalignedText) {
    alignas(2) char raw[12] = {};
    const char16_t src[] = u"\ufeffhi!";
    memcpy(raw + 1, src, 8); // odd address
    char out[8];
    EXPECT_EQ(unicode2ansi(reinterpret_cast<const char16_t *>(raw + 1), out, 8), 3);
    EXPECT_STREQ(out, "hi!");
}

TEST(TextHelpers, ReplaceCaseInsensitiveBounded) {
    char16_t buf[64];
    str16_copy(buf, 64, u"%programfiles%\\Drivers\\x");
    str_replace_ci(buf, 64, u"%ProgramFiles%", u"C:\\Program Files");
    EXPECT_EQ(std::u16string(buf), u"C:\\Program Files\\Drivers\\x");
    str_replace_ci(buf, 64, u"nothing", u"y");
    EXPECT_EQ(std::u16string(buf), u"C:\\Program Files\\Drivers\\x");
    // The result is cut to the capacity instead of running past it.
    char16_t small[10];
    str16_copy(small, 10, u"a%X%b");
    str_replace_ci(small, 10, u"%x%", u"LONGREPLACEMENT");
    EXPECT_EQ(std::u16string(small), u"aLONGREPL");
    // Only the first occurrence.
    str16_copy(buf, 64, u"abab");
    str_replace_ci(buf, 64, u"B", u"");
    EXPECT_EQ(std::u16string(buf), u"aab");
}

TEST(TextHelpers, CaseConversionOfBytes) {
    char s[] = "AbC\xc9z";
    str_tolower(s, 3);
    EXPECT_STREQ(s, "abc\xc9z");
    str_toupper(s, 5);
    EXPECT_STREQ(s, "ABC\xc9Z");
    EXPECT_EQ(string_tolower_move("USB\\VID_1234"), "usb\\vid_1234");
}

TEST(TextHelpers, StrToIntLikeScanfButSaturating) {
    struct Case {
        const char16_t *text;
        int want;
        bool digits;
    };
    const Case cases[] = {
        {u"42", 42, true},
        {u"  -17xyz", -17, true},
        {u"\t+8", 8, true},
        {u"abc", 0, false},
        {u"", 0, false},
        {u"-", 0, false},
        {u"2147483647", INT_MAX, true},
        {u"2147483648", INT_MAX, true},
        {u"99999999999999999999", INT_MAX, true},
        {u"-2147483648", INT_MIN, true},
        {u"-99999999999999999999", INT_MIN, true},
        {u"007", 7, true},
    };
    for (const auto &c : cases) {
        int v = -1;
        EXPECT_EQ(str_to_int_checked(c.text, &v), c.digits);
        EXPECT_EQ(v, c.want);
        EXPECT_EQ(str_to_int(c.text), c.want);
    }
    EXPECT_EQ(str_to_int(nullptr), 0);
}

TEST(TextHelpers, SplitLikeGetline) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(split_string(u"a,,b,", u','), (V{u"a", u"", u"b"}));
    EXPECT_EQ(split_string(u"", u','), V{});
    EXPECT_EQ(split_string(u",", u','), V{u""});
    EXPECT_EQ(split_string(u"abc", u','), V{u"abc"});
    EXPECT_EQ(split_string(u",x", u','), (V{u"", u"x"}));
    V out{u"keep"};
    split(u"1;2", u';', out);
    EXPECT_EQ(out, (V{u"keep", u"1", u"2"}));
}

} // namespace
