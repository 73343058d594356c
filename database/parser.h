#pragma once
// INF token reader: keys and comma-separated values of section lines, [Strings] substitution,
// DriverVer dates and versions, FeatureScore; and the OS attribute of a catalogue file.
#include "core/pool.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Driverpack;
struct Version;

// Lower-case [Strings] key -> value, shared by the parsers of one INF. Keys and values are kept in
// blocks that never move, so a token may point at a value and be case-folded there, as the readers
// of the INF do with every token. Cleared and reused from INF to INF without giving its memory back.
class StringMap {
public:
    struct Value {
        char *data;
        size_t size;
    };

    StringMap() = default;
    StringMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
    StringMap(const StringMap &) = delete;
    StringMap &operator=(const StringMap &) = delete;

    // The value of a key, or nullptr.
    const Value *find(std::string_view key) const;
    // Adds the pair unless the key is there; returns whether it was added.
    bool try_emplace(std::string_view key, std::string_view value);
    size_t size() const { return entries_.size(); }
    void clear();

private:
    struct Entry {
        const char *key;
        uint32_t key_size;
        uint32_t hash;
        Value value;
    };
    char *store(std::string_view text);
    // The slot that holds the key, or the free one where it would go.
    size_t slot_of(std::string_view key, uint32_t hash) const;
    void grow();

    std::vector<Entry> entries_;
    std::vector<int32_t> slots_; // index into entries_, -1 free; a power of two, at most half used
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t block_used_ = 0; // of blocks_.back()
};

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
    const StringMap::Value *lookup(char *key, char *key_end);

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
