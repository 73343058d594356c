#include "database/parser.h"

#include "base/text.h"
#include "core/text.h"
#include "core/version.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

inline bool is_lineend(char c) {
    return c == '\r' || c == '\n';
}

// Character classes of the scans below, one table lookup per byte.
enum : uint8_t { C_LINEEND = 1, C_VALUE_END = 2, C_KEY_END = 4, C_PERCENT = 8 };
constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> t{};
    t['\r'] = t['\n'] = C_LINEEND | C_VALUE_END | C_KEY_END;
    t[','] = t[';'] = C_VALUE_END;
    t['='] = C_KEY_END;
    t['%'] = C_PERCENT;
    return t;
}
constexpr std::array<uint8_t, 256> char_class = make_classes();
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

StringMap::StringMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    for (const auto &e : entries)
        try_emplace(e.first, e.second);
}

namespace {
constexpr size_t STRINGMAP_BLOCK = 16384;
} // namespace

char *StringMap::store(std::string_view text) {
    if (blocks_.empty() || block_used_ + text.size() > blocks_.back().size) {
        // A text longer than a block gets a block of its own.
        size_t size = text.size() > STRINGMAP_BLOCK ? text.size() : STRINGMAP_BLOCK;
        blocks_.push_back({std::make_unique<char[]>(size), size});
        block_used_ = 0;
    }
    char *at = blocks_.back().data.get() + block_used_;
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    block_used_ += text.size();
    return at;
}

size_t StringMap::slot_of(std::string_view key, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const int32_t at = slots_[i];
        if (at < 0)
            return i;
        const Entry &e = entries_[size_t(at)];
        if (e.hash == hash && e.key_size == key.size() && std::memcmp(e.key, key.data(), key.size()) == 0)
            return i;
    }
}

void StringMap::grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, -1);
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < entries_.size(); k++) {
        size_t i = entries_[k].hash & mask;
        while (slots_[i] >= 0)
            i = (i + 1) & mask;
        slots_[i] = int32_t(k);
    }
}

const StringMap::Value *StringMap::find(std::string_view key) const {
    if (slots_.empty())
        return nullptr;
    const uint32_t hash = text_hash(key.data(), key.size());
    const int32_t at = slots_[slot_of(key, hash)];
    return at < 0 ? nullptr : &entries_[size_t(at)].value;
}

bool StringMap::try_emplace(std::string_view key, std::string_view value) {
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow();
    const uint32_t hash = text_hash(key.data(), key.size());
    int32_t *slot = &slots_[slot_of(key, hash)];
    if (*slot >= 0)
        return false;
    *slot = int32_t(entries_.size());
    const char *k = store(key);
    char *v = store(value);
    entries_.push_back({k, uint32_t(key.size()), hash, {v, value.size()}});
    return true;
}

void StringMap::clear() {
    entries_.clear();
    if (!slots_.empty())
        std::fill(slots_.begin(), slots_.end(), -1);
    // The first block stays for the next INF when it is of the standard size.
    if (!blocks_.empty() && blocks_.front().size != STRINGMAP_BLOCK)
        blocks_.clear();
    if (blocks_.size() > 1)
        blocks_.resize(1);
    block_used_ = 0;
}

Parser::Parser(Driverpack *owner, StringMap &strings, const char16_t *inf_path)
    : owner_(owner), strings_(&strings), inf_path_(inf_path ? inf_path : u"") {}

Parser::Parser(const char *begin, const char *end) {
    // Without an owner nothing is ever written through these pointers.
    tok_start_ = const_cast<char *>(begin);
    tok_end_ = const_cast<char *>(end);
}

void Parser::set_range(char *begin, char *end) {
    key_eq_ = nullptr;
    cur_ = begin;
    end_ = end;
}

void Parser::get_token(char **start, char **end) const {
    *start = tok_start_;
    *end = tok_end_;
}

std::string_view Parser::token() const {
    if (!tok_start_ || tok_end_ <= tok_start_)
        return {};
    return std::string_view(tok_start_, size_t(tok_end_ - tok_start_));
}

void Parser::token_tolower() {
    if (tok_start_ && tok_end_ > tok_start_)
        str_tolower(tok_start_, size_t(tok_end_ - tok_start_));
}

void Parser::token_toupper() {
    if (tok_start_ && tok_end_ > tok_start_)
        str_toupper(tok_start_, size_t(tok_end_ - tok_start_));
}

void Parser::skip_blanks(bool cross_lines) {
    while (cur_ < end_) {
        char c = *cur_;
        if (is_lineend(c)) {
            if (!cross_lines)
                return;
            cur_++;
        } else if (is_blank(c)) {
            cur_++;
        } else if (c == ';') {
            cur_++;
            if (cur_ >= end_ || is_lineend(*cur_))
                continue;
            while (cur_ < end_ && !is_lineend(*cur_))
                cur_++;
        } else if (c == '\\') {
            // A continuation is "\" CR LF with something after it; a bare LF does not count.
            if (end_ - cur_ > 3 && cur_[1] == '\r' && cur_[2] == '\n') {
                cur_ += 3;
                continue;
            }
            return;
        } else {
            return;
        }
    }
}

bool Parser::read_key() {
    if (cur_ && cur_ == key_eq_) {
        // The values of the previous key were not read: step over them to reach the next line.
        bool subst = substitute_;
        substitute_ = false;
        while (read_value()) {
        }
        substitute_ = subst;
    }
    key_eq_ = nullptr;
    for (;;) {
        skip_blanks(true);
        tok_start_ = cur_;
        char *p = cur_;
        uint8_t seen = 0; // the classes met on the way: a key without "%" needs no substitution
        for (; end_ - p > 1; p++) {
            const uint8_t c = char_class[static_cast<unsigned char>(*p)];
            if (c & C_KEY_END)
                break;
            seen |= c;
        }
        if (end_ - p <= 1) {
            // Reached the last character of the text: the section is exhausted.
            tok_start_ = tok_end_ = nullptr;
            return false;
        }
        if (is_lineend(*p)) {
            // A line without "=" is not a key line.
            cur_ = p;
            continue;
        }
        cur_ = p;
        key_eq_ = p;
        char *start = tok_start_;
        tok_end_ = p;
        while (tok_end_ > start && is_blank(tok_end_[-1]))
            tok_end_--;
        if (tok_start_ < tok_end_ && *tok_start_ == '"')
            tok_start_++;
        if (tok_end_ > start && tok_end_[-1] == '"')
            tok_end_--;
        if (seen & C_PERCENT)
            substitute_strings();
        return tok_end_ >= tok_start_;
    }
}

bool Parser::read_value() {
    if (cur_ >= end_ || (*cur_ != '=' && *cur_ != ','))
        return false;
    cur_++;
    skip_blanks(false);
    tok_start_ = cur_;

    if (cur_ < end_ && *cur_ == '"') {
        char *q = static_cast<char *>(std::memchr(cur_ + 1, '"', size_t(end_ - cur_ - 1)));
        if (!q) {
            tok_end_ = tok_start_;
            return false;
        }
        tok_start_ = cur_ + 1;
        tok_end_ = q;
        cur_ = q + 1;
        substitute_strings();
        return tok_end_ >= tok_start_;
    }

    char *p = cur_;
    uint8_t seen = 0;
    for (; p < end_; p++) {
        const uint8_t c = char_class[static_cast<unsigned char>(*p)];
        if (c & C_VALUE_END)
            break;
        seen |= c;
    }
    if (p >= end_) {
        // No delimiter before the end: the last value of a text without a final line end is not read.
        tok_end_ = tok_start_;
        return false;
    }
    cur_ = p;
    char *start = tok_start_;
    tok_end_ = p;
    while (tok_end_ > start && is_blank(tok_end_[-1]))
        tok_end_--;
    if (tok_end_ > start && tok_end_[-1] == '"')
        tok_end_--;
    if (seen & C_PERCENT)
        substitute_strings();
    return tok_end_ > tok_start_ || *p == ',';
}

const StringMap::Value *Parser::lookup(char *key, char *key_end) {
    if (key_end < key)
        return nullptr;
    str_tolower(key, size_t(key_end - key));
    return strings_->find(std::string_view(key, size_t(key_end - key)));
}

void Parser::substitute_strings() {
    if (!owner_ || !strings_ || !substitute_ || !tok_start_ || tok_end_ <= tok_start_)
        return;
    // Most tokens refer to nothing.
    if (!std::memchr(tok_start_, '%', size_t(tok_end_ - tok_start_)))
        return;

    // Whole-token form: %key or %key%.
    if (*tok_start_ == '%') {
        char *ks = tok_start_ + 1;
        char *ke = tok_end_;
        if (ke > ks && ke[-1] == '%')
            ke--;
        if (const StringMap::Value *v = lookup(ks, ke)) {
            tok_start_ = v->data;
            tok_end_ = tok_start_ + v->size;
            return;
        }
    }

    char buf[PARSER_SUBST_BUFFER];
    size_t n = 0;
    bool replaced = false;
    auto put = [&](const char *s, size_t len) {
        size_t room = sizeof(buf) - 1 - n; // longer results are cut
        if (len > room)
            len = room;
        std::memcpy(buf + n, s, len);
        n += len;
    };

    char *p = tok_start_;
    while (p < tok_end_) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        char *ks = p + 1;
        char *ke;
        if (ks < tok_end_ && *ks == '%') {
            ke = ks; // "%%": the empty key
        } else {
            ke = ks < tok_end_ ? static_cast<char *>(std::memchr(ks, '%', size_t(tok_end_ - ks))) : nullptr;
            if (!ke) {
                put(p++, 1);
                continue;
            }
        }
        if (const StringMap::Value *v = lookup(ks, ke)) {
            put(v->data, v->size);
            replaced = true;
            p = ke + 1;
            if (p < tok_end_)
                put(p++, 1);
        } else {
            put(p, 1);
            p = ks; // the closing "%" may open the next key
        }
    }
    if (!replaced)
        return;

    buf[n] = 0;
    if (!text_)
        text_ = std::make_unique<TextPool>();
    int ofs = text_->memcpyz(buf, n);
    tok_start_ = text_->get_mutable(ofs);
    tok_end_ = tok_start_ + n;
}

void Parser::trim_token() {
    if (!tok_start_)
        return;
    while (tok_end_ > tok_start_ && is_blank(tok_end_[-1]))
        tok_end_--;
    if (tok_end_ - tok_start_ >= 2 && *tok_start_ == '"' && tok_end_[-1] == '"') {
        tok_start_++;
        tok_end_--;
    }
}

int Parser::read_int() {
    if (!tok_start_ || tok_start_ >= tok_end_)
        return 0;
    // Standard conversion, but never past the token.
    const char *p = tok_start_;
    while (p < tok_end_ && (is_blank(*p) || *p == '\v' || *p == '\f' || is_lineend(*p)))
        p++;
    bool neg = false;
    if (p < tok_end_ && (*p == '-' || *p == '+'))
        neg = *p++ == '-';
    long long v = 0;
    while (p < tok_end_ && is_digit(*p)) {
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
        p++;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;

    char *q = tok_start_;
    while (q < tok_end_ && is_digit(*q))
        q++;
    tok_start_ = q < tok_end_ ? q + 1 : tok_end_;
    return int(v);
}

void Parser::read_date(Version *v) {
    if (tok_start_)
        while (tok_start_ < tok_end_ && !is_digit(*tok_start_))
            tok_start_++;
    int month = read_int();
    int day = read_int();
    int year = read_int();
    v->setDate(day, month, year);
}

void Parser::read_version(Version *v) {
    int v1 = read_int();
    int v2 = read_int();
    int v3 = read_int();
    int v4 = read_int();
    v->setVersion(v1, v2, v3, v4);
}

int Parser::read_hex() {
    if (!tok_start_ || tok_start_ >= tok_end_)
        return 0;
    const char *p = tok_start_;
    while (p < tok_end_ && (*p == '0' || *p == 'x'))
        p++;
    auto conv = [](char c) {
        int u = static_cast<signed char>(ascii_toupper(c));
        return static_cast<signed char>(c) <= '9' ? u - 48 : u - 55;
    };
    ptrdiff_t n = tok_end_ - p;
    if (n <= 0)
        return 0;
    if (n == 1)
        return conv(p[0]);
    return conv(p[0]) * 16 + conv(p[1]);
}

void cat_find_osattr(char *out, const char *data, size_t len) {
    out[0] = 0;
    size_t best = 0;
    if (!data || len < 12)
        return;
    static const char pattern[10] = {'O', 0, 'S', 0, 'A', 0, 't', 0, 't', 0};
    for (size_t i = 0; i <= len - 12; i++) {
        const void *o = std::memchr(data + i, 'O', len - 11 - i);
        if (!o)
            break;
        i = size_t(static_cast<const char *>(o) - data);
        if (std::memcmp(data + i, pattern, sizeof(pattern)) != 0)
            continue;
        size_t start = i + 18;
        if (i + 19 < len && (data[i + 19] == '1' || data[i + 19] == '2'))
            start = i + 19;
        std::u16string value;
        for (size_t k = start; k + 1 < len && value.size() < CAT_OSATTR_BUFFER - 1; k += 2) {
            char16_t c = char16_t(static_cast<unsigned char>(data[k]) |
                                  (static_cast<unsigned char>(data[k + 1]) << 8));
            if (!c)
                break;
            value.push_back(c);
        }
        if (value.size() > best) {
            std::string ansi = u16_to_ansi(value);
            size_t n = ansi.size() < CAT_OSATTR_BUFFER - 1 ? ansi.size() : CAT_OSATTR_BUFFER - 1;
            std::memcpy(out, ansi.data(), n);
            out[n] = 0;
            best = value.size();
        }
    }
}
