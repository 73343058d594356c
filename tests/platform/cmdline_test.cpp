// CommandLineToArgvW's rules, and the command line rebuilt from argv.
#include <gtest/gtest.h>

#include "platform/cmdline.h"

namespace {

std::vector<std::u16string> split(const char16_t *line) {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(line, &argc);
    std::vector<std::u16string> out;
    for (int i = 0; i < argc; i++)
        out.push_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    LocalFree(argv);
    return out;
}

using Args = std::vector<std::u16string>;

} // namespace

TEST(CommandLine, SplitsByWindowsRules) {
    struct Case {
        const char16_t *line;
        Args args;
    } cases[] = {
        {u"crvn.exe -nogui -verbose:255", {u"crvn.exe", u"-nogui", u"-verbose:255"}},
        {u"\"C:\\Program Files\\crvn.exe\" -install \"PCI\\VEN_10EC&DEV_8168\" \"C:\\t\\a b.inf\"",
         {u"C:\\Program Files\\crvn.exe", u"-install", u"PCI\\VEN_10EC&DEV_8168", u"C:\\t\\a b.inf"}},
        {u"p \"a b\"\tc", {u"p", u"a b", u"c"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},         // 2n+1 backslashes: n and a literal quote
        {u"p a\\\\\\\\\"b c\"", {u"p", u"a\\\\b c"}}, // 2n backslashes: n, and the quote toggles
        {u"p a\\b\\\\c", {u"p", u"a\\b\\\\c"}},       // backslashes without a quote stay
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},           // a doubled quote inside quotes ends them
        {u"p \"\"", {u"p", u""}},
        {u"p    ", {u"p"}},
        {u"\"my prog\"x y", {u"my prog", u"x", u"y"}},
        {u"C:\\dir\\\"x y", {u"C:\\dir\\\"x", u"y"}}, // no escapes in the program name
        {u"7za.exe x -y \"D:\\drivers\\DP_LAN.7z\" -o\"C:\\temp\\CRVN\" \"LAN\\Realtek\\\"",
         {u"7za.exe", u"x", u"-y", u"D:\\drivers\\DP_LAN.7z", u"-oC:\\temp\\CRVN", u"LAN\\Realtek\""}},
    };
    for (auto &c : cases)
        EXPECT_EQ(split(c.line), c.args);
    Args empty = split(u"");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_FALSE(empty[0].empty()); // the program's own path
    EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
}

TEST(CommandLine, RebuiltCommandLineGivesArgvBack) {
    Args args = {u"/opt/corvane/crvn",
                 u"-install",
                 u"USB\\VID_046D&PID_C52B&MI_00",
                 u"C:\\Temp\\CRVN\\drivers\\a b\\x.inf",
                 u"",
                 u"ends with backslash\\",
                 u"quote\"inside",
                 u"\\\\server\\share\\",
                 u"tab\there",
                 u"\\\"",
                 u"plain\\path"};
    set_command_line_args(args);
    EXPECT_EQ(split(GetCommandLineW()), args);
    EXPECT_EQ(quote_argument(u"plain\\path"), u"plain\\path");
    EXPECT_EQ(quote_argument(u"a b\\"), u"\"a b\\\\\"");
    char a0[] = "crvn", a1[] = "-7z", a2[] = "x", a3[] = "DP_TV Beholder_14020.7z";
    char *argv[] = {a0, a1, a2, a3};
    set_command_line(4, argv);
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"crvn -7z x \"DP_TV Beholder_14020.7z\"");
    // a program path with a blank is quoted; one with a quote loses it, as Windows cannot hold it
    set_command_line_args({u"/opt/my tools/crvn", u"-?"});
    EXPECT_EQ(split(GetCommandLineW()), (Args{u"/opt/my tools/crvn", u"-?"}));
}
