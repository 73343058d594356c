#pragma once
// Command lines in the Windows form: one text, split into arguments by the CommandLineToArgvW rules.
#include <cstddef>
#include <string>
#include <vector>

struct CmdArg {
    std::u16string text; // the argument with quotes and escapes resolved
    size_t begin = 0;    // offset of its first character in the line
    size_t end = 0;      // offset just past its last character in the line
};

// Splits a line as CommandLineToArgvW does. With program_first the first argument follows the rules of
// the program path (it ends at the next blank, or at the next quote when it starts with one); without it
// every argument follows the ordinary rules (settings files hold no program path).
std::vector<CmdArg> cmdline_split(const std::u16string &line, bool program_first = true);
std::vector<std::u16string> cmdline_args(const std::u16string &line, bool program_first = true);

// Quotes one argument so that the ordinary rules give it back unchanged; with always, also an argument
// that would need no quotes.
std::u16string cmdline_quote(const std::u16string &arg, bool always = false);

// The process command line (GetCommandLineW of the stand-in, rebuilt from argv by app_entry).
std::u16string process_command_line();
