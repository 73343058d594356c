#pragma once
// The Windows .reg text format ("Windows Registry Editor Version 5.00", also REGEDIT4): reading from
// UTF-16LE (with BOM) or UTF-8, writing UTF-16LE with BOM and CR LF as regedit does.
#include <string>

#include "platform/regtree.h"

// Parses .reg text into out (keys and values added; "[-key]" and "name"=- are kept as deletion marks,
// which RegTree::apply carries out). On failure error holds "line N: reason".
bool regfile_parse(const std::string &bytes, RegTree &out, std::string *error = nullptr);
bool regfile_read(const std::string &native_path, RegTree &out, std::string *error = nullptr);
// The .reg text of a tree as file bytes.
std::string regfile_format(const RegTree &tree);
// Writes through a temporary name and renames it into place.
bool regfile_write(const std::string &native_path, const RegTree &tree);
