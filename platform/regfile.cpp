#include "platform/regfile.h"

#include "platform/fs.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "base/text.h"
#include "platform/wtext.h"

namespace {

std::u16string decode(const std::string &b) {
    if (b.size() >= 2 && (unsigned char)b[0] == 0xFF && (unsigned char)b[1] == 0xFE) {
        std::u16string s;
        for (size_t i = 2; i + 1 < b.size(); i += 2)
            s += char16_t((unsigned char)b[i] | ((unsigned char)b[i + 1] << 8));
        return s;
    }
    if (b.size() >= 3 && (unsigned char)b[0] == 0xEF && (unsigned char)b[1] == 0xBB &&
        (unsigned char)b[2] == 0xBF)
        return wtext::from_utf8(std::string_view(b).substr(3));
    // UTF-16LE without a byte-order mark ("W\0i\0n\0...")
    if (b.size() >= 4 && b[1] == 0 && b[3] == 0 && b[0] != 0) {
        std::u16string s;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            s += char16_t((unsigned char)b[i] | ((unsigned char)b[i + 1] << 8));
        return s;
    }
    return wtext::from_utf8(b);
}

bool hexval(char16_t c, int &d) {
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
    else
        return false;
    return true;
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool read_quoted(std::u16string_view s, size_t &i, std::u16string &out) {
    out.clear();
    i++;
    while (i < s.size()) {
        char16_t c = s[i];
        if (c == u'\\' && i + 1 < s.size()) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        if (c == u'"') {
            i++;
            return true;
        }
        out += c;
        i++;
    }
    return false;
}

bool parse_hex_bytes(std::u16string_view s, std::vector<uint8_t> &out) {
    out.clear();
    out.reserve(s.size() / 3 + 1); // "xx," per byte
    int nibbles = 0, cur = 0;
    for (char16_t c : s) {
        if (c == u',' || c == u' ' || c == u'\t' || c == u'\\' || c == u'\r' || c == u'\n') {
            if (c == u',') {
                if (nibbles == 0)
                    return false;
                out.push_back(uint8_t(cur));
                nibbles = cur = 0;
            }
            continue;
        }
        int d;
        if (!hexval(c, d) || nibbles == 2)
            return false;
        cur = cur * 16 + d;
        nibbles++;
    }
    if (nibbles)
        out.push_back(uint8_t(cur));
    return true;
}

// True when a physical line continues on the next one: a trailing "\" outside a quoted text.
bool continues(std::u16string_view line) {
    // Only a line that ends in "\" can continue; most do not, and need no scan of their quotes.
    size_t end = line.find_last_not_of(u" \t\r");
    if (end == std::u16string_view::npos || line[end] != u'\\')
        return false;
    bool quoted = false;
    size_t last = std::u16string::npos;
    for (size_t i = 0; i < line.size(); i++) {
        char16_t c = line[i];
        if (quoted && c == u'\\') {
            i++;
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c != u' ' && c != u'\t' && c != u'\r')
            last = i;
    }
    return !quoted && last != std::u16string::npos && line[last] == u'\\' &&
           line.find(u'=') != std::u16string::npos;
}

std::string fail(int line, const char *why) {
    return "line " + std::to_string(line) + ": " + why;
}

} // namespace

bool regfile_parse(const std::string &bytes, RegTree &out, std::string *error) {
    const std::u16string text = decode(bytes);
    // Lines as views into the decoded text: a registry file has tens of thousands of them.
    std::vector<std::u16string_view> lines;
    {
        const std::u16string_view all(text);
        size_t start = 0;
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == u'\n') {
                size_t end = i;
                if (end > start && all[end - 1] == u'\r')
                    end--;
                lines.push_back(all.substr(start, end - start));
                start = i + 1;
            }
        if (start < all.size())
            lines.push_back(all.substr(start));
    }
    size_t n = 0;
    while (n < lines.size() && wtext::trim_view(lines[n]).empty())
        n++;
    if (n == lines.size()) {
        if (error)
            *error = fail(1, "empty file");
        return false;
    }
    std::u16string_view header = wtext::trim_view(lines[n]);
    bool v4 = header == u"REGEDIT4";
    if (!v4 && header != u"Windows Registry Editor Version 5.00") {
        if (error)
            *error = fail(int(n + 1), "not a registry file");
        return false;
    }
    RegKey *key = nullptr;
    for (size_t i = n + 1; i < lines.size(); i++) {
        int lineno = int(i + 1);
        std::u16string_view line = lines[i];
        std::u16string joined; // a value written over several lines, put together
        if (continues(line)) {
            joined = line;
            while (continues(joined) && i + 1 < lines.size()) {
                size_t bs = joined.find_last_of(u'\\');
                joined.resize(bs);
                joined += wtext::trim_view(lines[++i]);
            }
            line = joined;
        }
        std::u16string_view t = wtext::trim_view(line);
        if (t.empty() || t[0] == u';')
            continue;
        if (t[0] == u'[') {
            size_t close = t.find_last_of(u']');
            if (close == std::u16string::npos) {
                if (error)
                    *error = fail(lineno, "key without closing bracket");
                return false;
            }
            bool del = t.size() > 1 && t[1] == u'-';
            std::u16string_view path = t.substr(del ? 2 : 1, close - (del ? 2 : 1));
            if (reg_normalize_path(path).empty()) {
                if (error)
                    *error = fail(lineno, "unknown root key");
                return false;
            }
            key = out.create(path);
            if (del) {
                key->values.clear();
                key->subkeys.clear();
                key->deleted = true;
                key = nullptr; // values after a deleted key belong to no key
            }
            continue;
        }
        if (!key) {
            if (error)
                *error = fail(lineno, "value outside a key");
            return false;
        }
        size_t p = 0;
        std::u16string name;
        if (t[0] == u'@') {
            p = 1;
        } else if (t[0] == u'"') {
            if (!read_quoted(t, p, name)) {
                if (error)
                    *error = fail(lineno, "unterminated value name");
                return false;
            }
        } else {
            if (error)
                *error = fail(lineno, "bad value line");
            return false;
        }
        while (p < t.size() && is_blank(t[p]))
            p++;
        if (p >= t.size() || t[p] != u'=') {
            if (error)
                *error = fail(lineno, "missing '='");
            return false;
        }
        p++;
        while (p < t.size() && is_blank(t[p]))
            p++;
        std::u16string_view data = t.substr(p);
        if (data == u"-") {
            key->remove_value(name);
            RegValue v;
            v.name = name;
            v.deleted = true;
            key->values.push_back(v);
            continue;
        }
        if (!data.empty() && data[0] == u'"') {
            size_t q = 0;
            std::u16string s;
            if (!read_quoted(data, q, s)) {
                if (error)
                    *error = fail(lineno, "unterminated string");
                return false;
            }
            key->set(name, 1, wtext::sz_bytes(s));
            continue;
        }
        if (starts_with_ci(data, u"dword:")) {
            std::string num = wtext::to_utf8(data.substr(6));
            uint32_t v = 0;
            if (wtext::trim(num).size() > 8 || !wtext::parse_u32("0x" + wtext::trim(num), v)) {
                if (error)
                    *error = fail(lineno, "bad dword");
                return false;
            }
            key->set(name, 4, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
            continue;
        }
        if (starts_with_ci(data, u"hex")) {
            uint32_t type = 3;
            size_t q = 3;
            if (q < data.size() && data[q] == u'(') {
                size_t close = data.find(u')', q);
                if (close == std::u16string::npos) {
                    if (error)
                        *error = fail(lineno, "bad hex type");
                    return false;
                }
                if (!wtext::parse_u32("0x" + wtext::to_utf8(data.substr(q + 1, close - q - 1)), type)) {
                    if (error)
                        *error = fail(lineno, "bad hex type");
                    return false;
                }
                q = close + 1;
            }
            if (q >= data.size() || data[q] != u':') {
                if (error)
                    *error = fail(lineno, "bad hex value");
                return false;
            }
            std::vector<uint8_t> bytes_out;
            if (!parse_hex_bytes(data.substr(q + 1), bytes_out)) {
                if (error)
                    *error = fail(lineno, "bad hex bytes");
                return false;
            }
            if (v4 && (type == 1 || type == 2 || type == 7)) {
                // REGEDIT4 keeps texts as 8-bit bytes
                std::vector<uint8_t> wide;
                for (uint8_t b : bytes_out) {
                    wide.push_back(b);
                    wide.push_back(0);
                }
                bytes_out = std::move(wide);
            }
            key->set(name, type, std::move(bytes_out));
            continue;
        }
        if (error)
            *error = fail(lineno, "unknown value type");
        return false;
    }
    return true;
}

bool regfile_read(const std::string &native_path, RegTree &out, std::string *error) {
    std::ifstream f(native_path, std::ios::binary);
    if (!f) {
        if (error)
            *error = "cannot open " + native_path;
        return false;
    }
    std::string bytes;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    f.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(size_t(size));
        f.read(bytes.data(), size);
        bytes.resize(size_t(f.gcount()));
    }
    return regfile_parse(bytes, out, error);
}

namespace {

std::u16string escape(std::u16string_view s) {
    std::u16string r;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"')
            r += u'\\';
        r += c;
    }
    return r;
}

bool plain_sz(const RegValue &v) {
    if (v.data.size() < 2 || v.data.size() % 2)
        return false;
    size_t n = v.data.size() / 2;
    for (size_t i = 0; i < n; i++) {
        char16_t c = char16_t(v.data[2 * i] | (v.data[2 * i + 1] << 8));
        if (i + 1 == n)
            return c == 0;
        if (c == 0 || c == u'\r' || c == u'\n')
            return false;
    }
    return false;
}

void put_value(std::u16string &out, const RegValue &v) {
    std::u16string line = v.name.empty() ? std::u16string(u"@") : u"\"" + escape(v.name) + u"\"";
    line += u'=';
    if (v.deleted) {
        out += line + u"-\r\n";
        return;
    }
    if (v.type == 1 && plain_sz(v)) {
        out += line + u"\"" + escape(wtext::sz_from_bytes(v.data)) + u"\"\r\n";
        return;
    }
    if (v.type == 4 && v.data.size() == 4) {
        uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
        out += line + u"dword:" + wtext::hex(d, 8, false) + u"\r\n";
        return;
    }
    if (v.type == 3)
        line += u"hex:";
    else {
        std::u16string t;
        uint32_t type = v.type;
        do {
            t.insert(t.begin(), char16_t(u"0123456789abcdef"[type & 15]));
            type >>= 4;
        } while (type);
        line += u"hex(" + t + u"):";
    }
    // regedit keeps lines within 80 columns, continuing with "\" and two blanks
    for (size_t i = 0; i < v.data.size(); i++) {
        bool last = i + 1 == v.data.size();
        std::u16string item = wtext::hex(v.data[i], 2, false) + (last ? u"" : u",");
        if (line.size() + item.size() > 78) {
            out += line + u"\\\r\n";
            line = u"  ";
        }
        line += item;
    }
    out += line + u"\r\n";
}

void put_key(std::u16string &out, const RegKey &k, const std::u16string &path) {
    if (k.deleted)
        out += u"[-" + path + u"]\r\n\r\n";
    // keys with values and empty leaves are written; a key that only leads to others comes back with them,
    // and a deleted one only when something was set in it again
    if (!k.values.empty() || (k.subkeys.empty() && !k.deleted)) {
        out += u"[" + path + u"]\r\n";
        for (auto &v : k.values)
            put_value(out, v);
        out += u"\r\n";
    }
    for (auto &[key, sub] : k.subkeys)
        put_key(out, *sub, path + u"\\" + sub->name);
}

} // namespace

std::string regfile_format(const RegTree &tree) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n";
    for (auto &[key, top] : tree.root().subkeys)
        put_key(text, *top, top->name);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

bool regfile_write(const std::string &native_path, const RegTree &tree) {
    std::string bytes = regfile_format(tree);
    return write_file_replace(wtext::from_utf8(native_path), bytes.data(), bytes.size());
}
