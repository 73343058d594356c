// Temporary stand-ins for core functions that have not landed yet; removed once they have.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"

Settings g_settings;
Settings::Settings() {
    reset_defaults();
}
void Settings::reset_defaults() {
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    scale = 256;
}

void log_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap); // rough: %S is shown wrongly, fine for a stand-in
    va_end(ap);
}

std::u16string u16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        if (i + n > s.size())
            break;
        for (int k = 1; k < n; k++)
            cp = cp << 6 | (s[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::u16string ansi_to_u16(std::string_view s) {
    std::u16string out;
    for (unsigned char c : s)
        out += char16_t(c);
    return out;
}

const char16_t *str16_istr(const char16_t *hay, const char16_t *needle) {
    size_t n = 0;
    while (needle[n])
        n++;
    for (; *hay; hay++) {
        size_t k = 0;
        while (k < n && hay[k] && ascii_tolower16(hay[k]) == ascii_tolower16(needle[k]))
            k++;
        if (k == n)
            return hay;
    }
    return n == 0 ? hay : nullptr;
}

int str16_icmp(const char16_t *a, const char16_t *b) {
    for (;; a++, b++) {
        int d = int(ascii_tolower16(*a)) - int(ascii_tolower16(*b));
        if (d || !*a)
            return d;
    }
}

std::string fmt_signature(const char16_t *f) {
    std::string sig;
    for (; *f; f++) {
        if (*f != u'%')
            continue;
        f++;
        if (*f == u'%')
            continue;
        while (*f && std::strchr("-+ #0123456789.*lhIwz", char(*f))) {
            if (*f == u'*')
                sig += 'd';
            f++;
        }
        if (!*f)
            break;
        sig += char(*f);
    }
    return sig;
}

size_t str16_copy(char16_t *dst, size_t cap, const char16_t *src) {
    size_t n = 0;
    if (!cap)
        return 0;
    while (src[n] && n + 1 < cap) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
    return n;
}

std::string utf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        else
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)),
                out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}
std::string utf8(const char16_t *s) {
    return utf8(std::u16string_view(s ? s : u""));
}
