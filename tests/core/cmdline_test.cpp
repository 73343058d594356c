// Command lines split by the CommandLineToArgvW rules, and rebuilt from argv so that they split back.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/text.h"
#include "platform/cmdline.h"

namespace {

using Args = std::vector<std::u16string>;

TEST(CmdLine, SplitsByTheWindowsRules) {
    struct Case {
        const char16_t *line;
        Args args;
    } cases[] = {
        {u"crvn.exe", {u"crvn.exe"}},
        {u"\"C:\\Program Files\\crvn.exe\" -nogui", {u"C:\\Program Files\\crvn.exe", u"-nogui"}},
        {u"C:\\a\"b c", {u"C:\\a\"b", u"c"}}, // the program path ends at the blank, quotes and all
        {u"p \"abc\" d e", {u"p", u"abc", u"d", u"e"}},
        {u"p a\\\\b d\"e f\"g h", {u"p", u"a\\\\b", u"de fg", u"h"}},
        {u"p a\\\\\\\"b c d", {u"p", u"a\\\"b", u"c", u"d"}},
        {u"p a\\\\\\\\\"b c\" d e", {u"p", u"a\\\\b c", u"d", u"e"}},
        {u"p a\"b\"\" c d", {u"p", u"ab\"", u"c", u"d"}},
        {u"p \"\" x", {u"p", u"", u"x"}},
        {u"p \t -a   ", {u"p", u"-a"}},
        {u"p \"-drp_dir:C:\\dir\\\\\"", {u"p", u"-drp_dir:C:\\dir\\"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmdline_args(c.line), c.args) << utf8(c.line);
}

TEST(CmdLine, WithoutProgramEveryWordFollowsTheOrdinaryRules) {
    EXPECT_EQ(cmdline_args(u"-drp_dir:\"my drivers\" -nogui", false),
              (Args{u"-drp_dir:my drivers", u"-nogui"}));
    EXPECT_EQ(cmdline_args(u"-drp_dir:\"my drivers\" -nogui", true),
              (Args{u"-drp_dir:\"my", u"drivers -nogui"}));
}

TEST(CmdLine, SpansPointIntoTheLine) {
    std::u16string line = u"crvn.exe  -a \"b c\" d";
    auto args = cmdline_split(line);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(line.substr(args[2].begin, args[2].end - args[2].begin), u"\"b c\"");
    EXPECT_EQ(args[3].begin, line.size() - 1);
}

TEST(CmdLine, ArgvRoundTripsThroughTheProcessCommandLine) {
    const char *argv[] = {"/opt/my tools/crvn",
                          "-nogui",
                          "",
                          "a b",
                          "tail\\",
                          "q\"uote",
                          "x\\\"y",
                          "\\\\server\\share\\",
                          "-lang:Fran\xc3\xa7"
                          "ais",
                          "\t"};
    int argc = int(sizeof argv / sizeof argv[0]);
    set_command_line(argc, const_cast<char **>(argv));
    std::u16string line = process_command_line();
    Args back = cmdline_args(line);
    ASSERT_EQ(int(back.size()), argc) << utf8(line);
    for (int i = 0; i < argc; i++)
        EXPECT_EQ(utf8(back[i]), argv[i]) << i;
    set_command_line_args({u"crvn"});
}

// The splitter keeps the offsets the stand-in's CommandLineToArgvW does not give; both split alike.
TEST(CmdLine, SplitsAsTheStandInDoes) {
    const char16_t *lines[] = {
        u"crvn.exe -a \"b c\" d",
        u"\"C:\\p q\\x.exe\" \"\"",
        u"p a\\\\b d\"e f\"g h",
        u"p a\\\\\\\"b c d",
        u"p a\"b\"\" c d",
        u"p \"\"\"\"\"\" x",
        u"p \"a\"\"\"b\" \\\\\"",
        u"C:\\a\"b c",
        u"p \t -x\t",
    };
    for (const char16_t *l : lines) {
        int n = 0;
        LPWSTR *argv = CommandLineToArgvW(l, &n);
        ASSERT_NE(argv, nullptr);
        Args theirs;
        for (int i = 0; i < n; i++)
            theirs.push_back(argv[i]);
        LocalFree(argv);
        EXPECT_EQ(cmdline_args(l), theirs) << utf8(l);
    }
}

} // namespace
