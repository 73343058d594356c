#pragma once
// INF token reader: keys and comma-separated values of section lines, [Strings] substitution,
// DriverVer dates and versions, FeatureScore; and the OS attribute of a catalogue file.
#include "core/pool.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class Driverpack;
struct Version;

struct StringMapHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Lower-case [Strings] key -> value, shared by the parsers of one INF.
using StringMap = std::unordered_map<std::string, std::string, StringMapHash, std::equal_to<>>;

// Room for a text built by substitution, its NUL included.
constexpr size_t PARSER_SUBST_BUFFER = 4096;

class Parser {
public:
    Parser(Driverpack *owner, StringMap &strings, const char16_t *inf_path);
    // A parser over one text, without substitution: the token is [begin, end).
    Parser(const char *begin, const char *end);
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    void set_range(char *begin, char *end);
    void get_token(char **start, char **end) const;
    // The token as a view; empty when it is empty or inverted.
    std::string_view token() const;
    // Case-folds the token where it stands.
    void token_tolower();
    void token_toupper();

    bool read_key();
    bool read_value();
    void trim_token();

    void read_date(Version *v);
    void read_version(Version *v);
    int read_int();
    int read_hex();

    const char16_t *inf_path() const { return inf_path_; }

private:
    void skip_blanks(bool cross_lines);
    void substitute_strings();
    const std::string *lookup(char *key, char *key_end);

    Driverpack *owner_ = nullptr;
    StringMap *strings_ = nullptr;
    const char16_t *inf_path_ = u"";
    std::unique_ptr<TextPool> text_; // texts built by substitution, made on first use
    char *cur_ = nullptr;
    char *end_ = nullptr;
    char *tok_start_ = nullptr;
    char *tok_end_ = nullptr;
    char *key_eq_ = nullptr; // the "=" where the last key ended
    bool substitute_ = true;
};

// Longest OS attribute text of a catalogue image, as 8-bit text, into out (CAT_OSATTR_BUFFER bytes);
// "" when none.
constexpr size_t CAT_OSATTR_BUFFER = 1024;
void cat_find_osattr(char *out, const char *data, size_t len);
