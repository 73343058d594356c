#include "core/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace {

// Widths and precisions taken from a format are capped: a format text may come from a language file.
constexpr int kMaxPad = 1 << 16;

enum Size { SZ_DEFAULT, SZ_HH, SZ_H, SZ_L, SZ_LL, SZ_SIZE, SZ_LONGDOUBLE, SZ_WIDE };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    bool width_star = false;
    int prec = -1;
    bool prec_star = false;
    Size size = SZ_DEFAULT;
    char conv = 0;
};

template <class C> int parse_number(const C *&p) {
    long long v = 0;
    while (*p >= C('0') && *p <= C('9')) {
        v = v * 10 + (*p - C('0'));
        if (v > kMaxPad)
            v = kMaxPad;
        p++;
    }
    return int(v);
}

// Parses one directive after its "%"; p is left after the conversion character (or at the terminator).
template <class C> void parse_spec(const C *&p, Spec &s) {
    for (;; p++) {
        if (*p == C('-'))
            s.left = true;
        else if (*p == C('+'))
            s.plus = true;
        else if (*p == C(' '))
            s.space = true;
        else if (*p == C('#'))
            s.alt = true;
        else if (*p == C('0'))
            s.zero = true;
        else
            break;
    }
    if (*p == C('*')) {
        s.width_star = true;
        p++;
    } else {
        s.width = parse_number(p);
    }
    if (*p == C('.')) {
        p++;
        if (*p == C('*')) {
            s.prec_star = true;
            p++;
        } else {
            s.prec = parse_number(p);
        }
    }
    for (;;) {
        if (*p == C('h')) {
            s.size = (s.size == SZ_H) ? SZ_HH : SZ_H;
            p++;
        } else if (*p == C('l')) {
            s.size = (s.size == SZ_L) ? SZ_LL : SZ_L;
            p++;
        } else if (*p == C('w')) {
            s.size = SZ_WIDE;
            p++;
        } else if (*p == C('L')) {
            s.size = SZ_LONGDOUBLE;
            p++;
        } else if (*p == C('q') || *p == C('j')) {
            s.size = SZ_LL;
            p++;
        } else if (*p == C('z') || *p == C('t')) {
            s.size = SZ_SIZE;
            p++;
        } else if (*p == C('I')) {
            if (p[1] == C('6') && p[2] == C('4')) {
                s.size = SZ_LL;
                p += 3;
            } else if (p[1] == C('3') && p[2] == C('2')) {
                s.size = SZ_L;
                p += 3;
            } else {
                s.size = SZ_SIZE;
                p++;
            }
        } else {
            break;
        }
    }
    if (*p) {
        char16_t c = char16_t(*p);
        s.conv = c < 0x80 ? char(c) : '?';
        p++;
    }
}

template <class C> struct Sink {
    C *buf;
    size_t cap;
    size_t len = 0;
    void put(C c) {
        if (len + 1 < cap)
            buf[len] = c;
        len++;
    }
    void put_n(C c, long n) {
        for (long i = 0; i < n; i++)
            put(c);
    }
    void finish() {
        if (buf && cap)
            buf[len < cap ? len : cap - 1] = 0;
    }
};

template <class C> C from_narrow(char c) {
    if constexpr (sizeof(C) == 1)
        return c;
    else
        return ansi_char_to_u16(uint8_t(c));
}
template <class C> C from_wide(char16_t c) {
    if constexpr (sizeof(C) == 1)
        return u16_char_to_ansi(c);
    else
        return c;
}

template <class C> void pad_out(Sink<C> &out, const Spec &s, const std::basic_string<C> &body) {
    long pad = s.width > long(body.size()) ? s.width - long(body.size()) : 0;
    if (!s.left)
        out.put_n(C(' '), pad);
    for (C c : body)
        out.put(c);
    if (s.left)
        out.put_n(C(' '), pad);
}

template <class C> void put_narrow_text(Sink<C> &out, const Spec &s, const char *t) {
    if (!t)
        t = "(null)";
    std::basic_string<C> body;
    for (size_t i = 0; t[i] && (s.prec < 0 || i < size_t(s.prec)); i++)
        body += from_narrow<C>(t[i]);
    pad_out(out, s, body);
}

template <class C> void put_wide_text(Sink<C> &out, const Spec &s, const char16_t *t) {
    static const char16_t null_text[] = u"(null)";
    if (!t)
        t = null_text;
    std::basic_string<C> body;
    for (size_t i = 0; t[i] && (s.prec < 0 || i < size_t(s.prec)); i++) {
        char16_t c = t[i];
        if constexpr (sizeof(C) == 1) {
            // A surrogate pair is one character that the code page cannot hold.
            if (c >= 0xD800 && c < 0xDC00 && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000)
                i++;
        }
        body += from_wide<C>(c);
    }
    pad_out(out, s, body);
}

template <class C>
void put_integer(Sink<C> &out, const Spec &s, uint64_t mag, bool neg, bool is_signed, int base, bool upper) {
    char digits[72];
    int nd = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (!(mag == 0 && s.prec == 0)) {
        uint64_t v = mag;
        do {
            digits[nd++] = set[v % unsigned(base)];
            v /= unsigned(base);
        } while (v);
    }
    char prefix[3] = {};
    int np = 0;
    if (is_signed) {
        if (neg)
            prefix[np++] = '-';
        else if (s.plus)
            prefix[np++] = '+';
        else if (s.space)
            prefix[np++] = ' ';
    }
    if (s.alt && base == 16 && mag != 0) {
        prefix[np++] = '0';
        prefix[np++] = upper ? 'X' : 'x';
    }
    int zeros = s.prec > nd ? s.prec - nd : 0;
    if (s.alt && base == 8 && zeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        zeros = 1;
    long body = np + zeros + nd;
    long pad = s.width > body ? s.width - body : 0;
    if (s.zero && !s.left && s.prec < 0) {
        zeros += int(pad);
        pad = 0;
    }
    if (!s.left)
        out.put_n(C(' '), pad);
    for (int i = 0; i < np; i++)
        out.put(C(prefix[i]));
    out.put_n(C('0'), zeros);
    for (int i = nd - 1; i >= 0; i--)
        out.put(C(digits[i]));
    if (s.left)
        out.put_n(C(' '), pad);
}

template <class C> void put_float(Sink<C> &out, const Spec &s, double v) {
    // One numeric conversion with a directive built here, never the caller's format text.
    char spec[32];
    int n = 0;
    spec[n++] = '%';
    if (s.left)
        spec[n++] = '-';
    if (s.plus)
        spec[n++] = '+';
    if (s.space)
        spec[n++] = ' ';
    if (s.alt)
        spec[n++] = '#';
    if (s.zero)
        spec[n++] = '0';
    spec[n++] = '*';
    spec[n++] = '.';
    spec[n++] = '*';
    spec[n++] = s.conv;
    spec[n] = 0;
    int prec = s.prec < 0 ? 6 : s.prec;
    char small[128];
    int len = snprintf(small, sizeof small, spec, s.width, prec, v);
    if (len < 0)
        return;
    std::string big;
    const char *text = small;
    if (size_t(len) >= sizeof small) {
        big.resize(size_t(len) + 1);
        snprintf(big.data(), big.size(), spec, s.width, prec, v);
        text = big.c_str();
    }
    for (int i = 0; i < len; i++)
        out.put(C(text[i]));
}

template <class C> int format_impl(C *buf, size_t cap, const C *fmt, va_list args) {
    Sink<C> out{buf, buf ? cap : 0};
    va_list ap;
    va_copy(ap, args);
    const bool wide_format = sizeof(C) == 2;
    for (const C *p = fmt; p && *p;) {
        if (*p != C('%')) {
            out.put(*p++);
            continue;
        }
        const C *start = p++;
        Spec s;
        parse_spec(p, s);
        if (s.width_star) {
            int w = va_arg(ap, int);
            if (w < 0) {
                s.left = true;
                w = (w == INT_MIN) ? INT_MAX : -w;
            }
            s.width = w > kMaxPad ? kMaxPad : w;
        }
        if (s.prec_star) {
            int pr = va_arg(ap, int);
            s.prec = pr < 0 ? -1 : pr;
        }
        switch (s.conv) {
        case '%':
            out.put(C('%'));
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            bool is_signed = s.conv == 'd' || s.conv == 'i';
            int64_t sv = 0;
            uint64_t uv = 0;
            switch (s.size) {
            case SZ_LL:
                sv = va_arg(ap, long long);
                uv = uint64_t(sv);
                break;
            case SZ_SIZE:
                uv = va_arg(ap, size_t);
                sv = int64_t(uv);
                break;
            case SZ_HH: {
                int v = va_arg(ap, int);
                sv = (signed char)v;
                uv = (unsigned char)v;
                break;
            }
            case SZ_H: {
                int v = va_arg(ap, int);
                sv = short(v);
                uv = (unsigned short)v;
                break;
            }
            default: { // int and "l": 32-bit, as on Windows
                int v = va_arg(ap, int);
                sv = v;
                uv = unsigned(v);
                break;
            }
            }
            int base = (s.conv == 'o') ? 8 : (s.conv == 'x' || s.conv == 'X') ? 16 : 10;
            if (is_signed) {
                bool neg = sv < 0;
                uint64_t mag = neg ? uint64_t(0) - uint64_t(sv) : uint64_t(sv);
                put_integer(out, s, mag, neg, true, base, false);
            } else {
                put_integer(out, s, uv, false, false, base, s.conv == 'X');
            }
            break;
        }
        case 'p': {
            void *v = va_arg(ap, void *);
            Spec ps = s;
            ps.prec = 16;
            ps.alt = false;
            put_integer(out, ps, uint64_t(uintptr_t(v)), false, false, 16, true);
            break;
        }
        case 'c':
        case 'C': {
            int v = va_arg(ap, int);
            // %c is the format's own width, %C the other one; h and l/w choose explicitly.
            bool wide_arg = (s.conv == 'c') == wide_format;
            if (s.size == SZ_H)
                wide_arg = false;
            if (s.size == SZ_L || s.size == SZ_WIDE)
                wide_arg = true;
            std::basic_string<C> body(1, wide_arg ? from_wide<C>(char16_t(v)) : from_narrow<C>(char(v)));
            Spec cs = s;
            cs.prec = -1;
            pad_out(out, cs, body);
            break;
        }
        case 's':
        case 'S':
        case 'Z': {
            bool wide_arg = (s.conv == 's') == wide_format;
            if (s.size == SZ_H)
                wide_arg = false;
            if (s.size == SZ_L || s.size == SZ_WIDE)
                wide_arg = true;
            if (wide_arg)
                put_wide_text(out, s, va_arg(ap, const char16_t *));
            else
                put_narrow_text(out, s, va_arg(ap, const char *));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            if (s.prec > kMaxPad)
                s.prec = kMaxPad;
            put_float(out, s, va_arg(ap, double));
            break;
        }
        case 'n':
            (void)va_arg(ap, void *); // refused: writes nothing anywhere
            break;
        default:
            // Unknown directive: shown as written.
            for (const C *q = start; q < p; q++)
                out.put(*q);
            break;
        }
    }
    va_end(ap);
    out.finish();
    return out.len > size_t(INT_MAX) ? INT_MAX : int(out.len);
}

// Measures, then formats once into a string of exactly the needed size.
template <class C> std::basic_string<C> vstring_t(const C *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = format_impl<C>(nullptr, 0, fmt, copy);
    va_end(copy);
    std::basic_string<C> out(size_t(n) + 1, C(0));
    format_impl(out.data(), out.size(), fmt, ap);
    out.resize(size_t(n));
    return out;
}

} // namespace

int fmt_vsnprintf(char *buf, size_t cap, const char *fmt, va_list ap) {
    return format_impl(buf, cap, fmt, ap);
}

int fmt_snprintf(char *buf, size_t cap, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = format_impl(buf, cap, fmt, ap);
    va_end(ap);
    return r;
}

std::string fmt_vstring(const char *fmt, va_list ap) { return vstring_t(fmt, ap); }

std::string fmt_string(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string r = fmt_vstring(fmt, ap);
    va_end(ap);
    return r;
}

int wfmt_vsnprintf(char16_t *buf, size_t cap, const char16_t *fmt, va_list ap) {
    return format_impl(buf, cap, fmt, ap);
}

int wfmt_snprintf(char16_t *buf, size_t cap, const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = format_impl(buf, cap, fmt, ap);
    va_end(ap);
    return r;
}

std::u16string wfmt_vstring(const char16_t *fmt, va_list ap) { return vstring_t(fmt, ap); }

std::u16string wfmt_string(const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string r = wfmt_vstring(fmt, ap);
    va_end(ap);
    return r;
}

int vscwprintf_len(const char16_t *fmt, va_list ap) {
    return format_impl<char16_t>(nullptr, 0, fmt, ap);
}

std::string fmt_signature(const char16_t *fmt) {
    // d: 32-bit integer or character, q: 64-bit integer, f: double, s: 8-bit text, w: wide text,
    // p: pointer, n: %n. Directives that take no argument add nothing.
    std::string sig;
    for (const char16_t *p = fmt; p && *p;) {
        if (*p++ != u'%')
            continue;
        Spec s;
        parse_spec(p, s);
        if (s.width_star)
            sig += 'd';
        if (s.prec_star)
            sig += 'd';
        switch (s.conv) {
        case '%':
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            sig += (s.size == SZ_LL || s.size == SZ_SIZE) ? 'q' : 'd';
            break;
        case 'c':
        case 'C':
            sig += 'd';
            break;
        case 's':
        case 'S':
        case 'Z': {
            bool wide_arg = s.conv == 's';
            if (s.size == SZ_H)
                wide_arg = false;
            if (s.size == SZ_L || s.size == SZ_WIDE)
                wide_arg = true;
            sig += wide_arg ? 'w' : 's';
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            sig += 'f';
            break;
        case 'p':
            sig += 'p';
            break;
        case 'n':
            sig += 'n';
            break;
        default: // shown as written, takes no argument
            break;
        }
    }
    return sig;
}

bool fmt_compatible(const char16_t *text, const char16_t *builtin) {
    return fmt_signature(text) == fmt_signature(builtin);
}
