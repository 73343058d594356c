// The text format of theme and language files: comments, quotes, escapes, numbers, references,
// encodings and sizes.
#include <climits>

#include "tests/ui/vault_test_util.h"

using namespace vault_test;

namespace {

constexpr int RES_SMALL = 900;

class VaultParse : public VaultFixture {
protected:
    // A, B, C, T, N, LONG_NAME
    VaultVar tbl[6] = {VaultVar(u"A"), VaultVar(u"B"), VaultVar(u"C"),
                       VaultVar(u"T"), VaultVar(u"N"), VaultVar(u"LONG_NAME")};
    enum { A, B, C, T, N, LONG };
    std::unique_ptr<VaultTheme> store;

    void SetUp() override {
        VaultFixture::SetUp();
        resources()[RES_SMALL] = "A = 1\nB = 2\nC = \"c\"\nT = \"t\"\nN = 0\nLONG_NAME = 3\n";
        store.reset(create_theme_vault(tbl, 6, RES_SMALL));
        store->vault_loadfromres(RES_SMALL);
    }
    void apply(const std::string &bytes) {
        write_bytes(data("case.txt"), bytes);
        store->vault_loadfromfile(u"V:\\data\\case.txt");
    }
};

struct Case {
    const char *file;
    int var;
    int type;
    const char16_t *text; // expected text() (nullptr: expect the number)
    int num;
};

TEST_F(VaultParse, LinesGiveTypedValues) {
    const Case cases[] = {
        {"A = 5 // five\n", A, 2, nullptr, 5},
        {"// A = 7\nB = 2\n", A, 2, nullptr, 1},
        {"T = \"hello world\" // greeting\n", T, 1, u"hello world", 0},
        {"T = \"line\\nnext\"\n", T, 1, u"line\nnext", 0},
        {"T = \"a\\\\\\\\b\"\n", T, 1, u"a\\b", 0},
        {"T = \"say \"hi\"\"\n", T, 1, u"say ", 0},
        {"T = \"\"\n", T, 1, u"", 0},
        // The comment cut leaves an unclosed quote: no text, and "\"a" is no name, so a number.
        {"T = \"a//b\"\n", T, 2, u"", 0},
        {"N = 0x1F\n", N, 2, nullptr, 31},
        {"N = -0x10\n", N, 2, nullptr, -16},
        {"N = 0xFF000000\n", N, 2, nullptr, static_cast<int>(0xFF000000u)},
        {"N =   +7  \n", N, 2, nullptr, 7},
        {"N = -12\n", N, 2, nullptr, -12},
        {"N = abc\n", N, 2, nullptr, 0},
        {"N = 99999999999\n", N, 2, nullptr, INT_MAX},
        {"N = 12\r\n", N, 2, nullptr, 12},
        {"A = B\n", A, 10 + B, nullptr, 2},
        {"A = B\r\nC = \"x\"\r\n", A, 10 + B, nullptr, 2},
        {"A = C\n", A, 10 + C, u"c", 0},
        {"A more words = 9\n", A, 2, nullptr, 9},
        {"  \tLONG_NAME\t=\t\"x\"\n", LONG, 1, u"x", 0},
        {"UNKNOWN = 5\nA = 6\n", A, 2, nullptr, 6},
        {"garbage line without equals\nA = 3\n", A, 2, nullptr, 3},
        // A file's reference sees a later assignment of the same file.
        {"A = N\nN = 42\n", A, 10 + N, nullptr, 42},
        {"T = 5\n", T, 2, u"", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        store->vault_loadfromres(RES_SMALL);
        apply(std::string("// test case\n") + c.file);
        EXPECT_EQ(tbl[c.var].type(), c.type);
        if (c.text) {
            EXPECT_EQ(std::u16string(tbl[c.var].text()), c.text);
            EXPECT_EQ(tbl[c.var].num(), c.num);
        } else {
            EXPECT_EQ(tbl[c.var].num(), c.num);
            EXPECT_EQ(std::u16string(tbl[c.var].text()), u"");
        }
    }
}

TEST_F(VaultParse, SlashZeroEndsTheVisibleTextAndKeepsTheList) {
    apply("// list\nT = \"one/0two/0/0\"\n");
    const char16_t *t = tbl[T].text();
    EXPECT_EQ(std::u16string(t), u"one");
    EXPECT_EQ(std::u16string(t + 4), u"two");
    EXPECT_EQ(t[8], u'\0');
}

TEST_F(VaultParse, UnknownNamesAreLoggedAndTheRestApplies) {
    logged();
    apply("// x\nNOPE more = 5\n  = 6\nA = 8\n");
    EXPECT_EQ(logged(), "ERROR: unknown var 'NOPE more '\nERROR: unknown var '  '\n");
    EXPECT_EQ(tbl[A].num(), 8);
}

TEST_F(VaultParse, ReferenceCyclesAndChainsSettle) {
    apply("// chain\nA = B\nB = C\nC = N\nN = 77\nLONG_NAME = LONG_NAME\n");
    EXPECT_EQ(tbl[A].num(), 77);
    EXPECT_EQ(tbl[B].num(), 77);
    EXPECT_EQ(tbl[LONG].num(), 3);
    apply("// cycle\nA = B\nB = A\n");
    EXPECT_EQ(tbl[A].num(), tbl[B].num());
}

TEST_F(VaultParse, EncodingsGiveEqualValues) {
    const std::u16string content =
        u"// Unicode \u00e9\u4e2d\r\nT = \"caf\u00e9 \u4e2d\"\r\nN = 0x20\r\nA = B\r\n";
    std::string utf8 = "\xEF\xBB\xBF" + ::utf8(content);
    const std::string files[] = {utf8, utf16_bytes(content, false), utf16_bytes(content, true)};
    for (const std::string &f : files) {
        store->vault_loadfromres(RES_SMALL);
        apply(f);
        EXPECT_EQ(std::u16string(tbl[T].text()), u"caf\u00e9 \u4e2d");
        EXPECT_EQ(tbl[N].num(), 32);
        EXPECT_EQ(tbl[A].num(), 2);
        EXPECT_EQ(tbl[A].type(), 10 + B);
    }
}

TEST_F(VaultParse, EightBitFileUsesTheCodePageAndKeepsTheLastCharacter) {
    // 0xE9 is e-acute in Windows-1252; the last line has no line end.
    apply("// 8-bit\r\nT = \"caf\xE9\"\r\nN = 12345");
    EXPECT_EQ(std::u16string(tbl[T].text()), u"caf\u00e9");
    EXPECT_EQ(tbl[N].num(), 12345);
}

TEST_F(VaultParse, FilesOfNineBytesOrLessAreRefused) {
    apply("N = 12345"); // 9 bytes
    EXPECT_EQ(tbl[N].num(), 0);
    apply("N = 123456"); // 10 bytes
    EXPECT_EQ(tbl[N].num(), 123456);
    store->vault_loadfromfile(u"V:\\data\\missing.txt");
    EXPECT_EQ(tbl[N].num(), 123456);
    store->vault_loadfromfile(u"");
    EXPECT_EQ(tbl[N].num(), 123456);
}

TEST_F(VaultParse, MissingResourceLeavesEveryVariableUnset) {
    VaultVar fresh[2] = {VaultVar(u"X"), VaultVar(u"Y")};
    std::unique_ptr<VaultTheme> s(create_theme_vault(fresh, 2, 901));
    logged();
    s->vault_loadfromres(901);
    EXPECT_EQ(logged(), "ERROR in vault_loadfromres: not initialized 'X'\n"
                        "ERROR in vault_loadfromres: not initialized 'Y'\n");
    EXPECT_EQ(fresh[0].type(), 0);
    EXPECT_EQ(std::u16string(fresh[1].text()), u"");
}

TEST_F(VaultParse, FirstOfTwoEqualNamesIsKept) {
    VaultVar dup[3] = {VaultVar(u"X"), VaultVar(u"X"), VaultVar(u"")};
    resources()[902] = "X = 5\n = 6\n";
    std::unique_ptr<VaultTheme> s(create_theme_vault(dup, 3, 902));
    s->vault_loadfromres(902);
    EXPECT_EQ(dup[0].num(), 5);
    EXPECT_EQ(dup[1].type(), 0);
    EXPECT_EQ(dup[2].type(), 0); // an empty name is never found
    EXPECT_EQ(s->findVar(u""), -1);
    EXPECT_EQ(s->findVar(u"  X trailing"), 0);
}

} // namespace
