#pragma once
// A small INF reader of the stand-in's own driver installer: sections, lines, fields, %strings%.
// (The program's INF parser is a different piece; the installer must not depend on it.)
#include <map>
#include <string>
#include <vector>

struct InfLine {
    std::u16string key;                 // text before "=" (empty when the line has none)
    std::vector<std::u16string> fields; // the comma-separated fields after "=" (or of the whole line)
};

class InfReader {
public:
    // Reads UTF-16LE (BOM), UTF-8 (BOM) or Windows-1252 text.
    void parse(const std::string &bytes);
    const std::vector<InfLine> *section(std::u16string_view name) const;
    bool has_section(std::u16string_view name) const { return section(name) != nullptr; }
    // The first field of key in [Version] ("" when absent).
    std::u16string version(std::u16string_view key) const;

private:
    std::u16string substitute(const std::u16string &text) const;
    std::map<std::u16string, std::vector<InfLine>> sections_; // by upper-cased name
    std::map<std::u16string, std::u16string> strings_;        // by upper-cased key
};
