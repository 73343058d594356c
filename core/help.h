#pragma once
// The command-line help ("-?"): the built-in text of every option (resource 210).
#include <string>

// The help text as 8-bit text (CR LF line ends); empty after a log line when the resource is missing.
std::string cmdline_help_text();
// Writes the help text to standard output (until the window layer shows it in its help window).
void print_cmdline_help();
