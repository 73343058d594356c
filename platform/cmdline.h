#pragma once
// The process command line as Windows keeps it: one text, split by CommandLineToArgvW's rules.
// On this platform the text is rebuilt from argv so that splitting it gives argv back.
#include <string>
#include <vector>

#include "platform/wintypes.h"

// Called once by main with the process arguments (UTF-8).
void set_command_line(int argc, char **argv);
void set_command_line_args(const std::vector<std::u16string> &args);
LPWSTR GetCommandLineW();
// Splits like Windows: the program name ends at the next blank or closing quote; for the other
// arguments 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a literal quote,
// and a doubled quote inside a quoted part gives one quote and ends the part. The result is one
// block released with LocalFree. An empty text gives the program's path alone.
LPWSTR *CommandLineToArgvW(LPCWSTR cmdline, int *argc);
HLOCAL LocalFree(HLOCAL mem);
// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::u16string quote_argument(std::u16string_view arg);
