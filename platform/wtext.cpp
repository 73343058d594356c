#include "platform/wtext.h"

#include "base/text.h"

#include <cstdlib>

namespace wtext {

std::u16string from_utf8(std::string_view v) {
    // No sequence gives more UTF-16 units than it has bytes, so the result is written in place.
    std::u16string out(v.size(), u'\0');
    char16_t *o = out.data();
    for (size_t i = 0; i < v.size();) {
        unsigned char c = v[i];
        if (c < 0x80) {
            *o++ = char16_t(c);
            i++;
            continue;
        }
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < v.size() && (uint8_t(v[i + k]) & 0xC0) == 0x80; };
        if ((c >> 5) == 6 && cont(1)) {
            cp = ((c & 0x1F) << 6) | (v[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && cont(1) && cont(2)) {
            cp = ((c & 0x0F) << 12) | ((v[i + 1] & 0x3F) << 6) | (v[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && cont(1) && cont(2) && cont(3)) {
            cp =
                ((c & 0x07) << 18) | ((v[i + 1] & 0x3F) << 12) | ((v[i + 2] & 0x3F) << 6) | (v[i + 3] & 0x3F);
            len = 4;
            if (cp > 0x10FFFF)
                cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::string to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string_view view(const char16_t *s) {
    return s ? std::u16string_view(s, str16_len(s)) : std::u16string_view();
}

static void put16(std::vector<uint8_t> &out, char16_t c) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
}

std::vector<uint8_t> sz_bytes(std::u16string_view s) {
    std::vector<uint8_t> out;
    out.reserve((s.size() + 1) * 2);
    for (char16_t c : s)
        put16(out, c);
    put16(out, 0);
    return out;
}

std::vector<uint8_t> multi_sz_bytes(const std::vector<std::u16string> &list) {
    std::vector<uint8_t> out;
    for (auto &s : list) {
        for (char16_t c : s)
            put16(out, c);
        put16(out, 0);
    }
    put16(out, 0);
    return out;
}

std::u16string sz_from_bytes(const std::vector<uint8_t> &data) {
    std::u16string s;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (!c)
            break;
        s += c;
    }
    return s;
}

std::vector<std::u16string> multi_sz_from_bytes(const std::vector<uint8_t> &data) {
    std::vector<std::u16string> list;
    std::u16string cur;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c) {
            cur += c;
            continue;
        }
        if (cur.empty())
            break;
        list.push_back(cur);
        cur.clear();
    }
    if (!cur.empty())
        list.push_back(cur);
    return list;
}

namespace {
// Trimming also drops line ends.
template <class C> bool blank(C c) {
    return is_blank(c) || c == C('\r') || c == C('\n');
}
} // namespace

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        b++;
    while (e > b && blank(s[e - 1]))
        e--;
    return std::string(s.substr(b, e - b));
}

std::u16string_view trim_view(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        b++;
    while (e > b && blank(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

std::u16string trim(std::u16string_view s) {
    return std::u16string(trim_view(s));
}

bool parse_u64(std::string_view text, uint64_t &out) {
    std::string s = trim(text);
    if (s.empty())
        return false;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '-') {
        neg = true;
        i = 1;
    }
    int base = 10;
    if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    for (; i < s.size(); i++) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
    }
    out = neg ? uint64_t(0) - v : v;
    return true;
}

bool parse_u32(std::string_view s, uint32_t &out) {
    uint64_t v;
    if (!parse_u64(s, v))
        return false;
    out = uint32_t(v);
    return true;
}

std::u16string hex(uint32_t v, int digits, bool upper_case) {
    const char *d = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string s(digits, u'0');
    for (int i = digits - 1; i >= 0; i--) {
        s[i] = char16_t(d[v & 15]);
        v >>= 4;
    }
    return s;
}

} // namespace wtext
