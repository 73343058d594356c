#include "base/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One implementation for 8-bit and wide texts; U is the unsigned unit the comparison uses.
template <class C, class U> U fold_unit(C c) {
    U u = U(c);
    return (u >= U('A') && u <= U('Z')) ? U(u + 32) : u;
}

template <class C, class U> int icmp_t(const C *a, const C *b) {
    for (;; a++, b++) {
        U ca = fold_unit<C, U>(*a), cb = fold_unit<C, U>(*b);
        if (ca != cb)
            return int(ca) - int(cb);
        if (!ca)
            return 0;
    }
}

template <class C, class U> int nicmp_t(const C *a, const C *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        U ca = fold_unit<C, U>(a[i]), cb = fold_unit<C, U>(b[i]);
        if (ca != cb)
            return int(ca) - int(cb);
        if (!ca)
            return 0;
    }
    return 0;
}

template <class C, class U> const C *istr_t(const C *hay, const C *needle) {
    if (!hay || !needle)
        return nullptr;
    size_t n = std::char_traits<C>::length(needle);
    if (!n)
        return hay;
    for (const C *p = hay; *p; p++)
        if (nicmp_t<C, U>(p, needle, n) == 0)
            return p;
    return nullptr;
}

template <class C> size_t copy_t(C *dst, size_t cap, const C *src) {
    if (!dst || !cap)
        return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n]) {
            dst[n] = src[n];
            n++;
        }
    dst[n] = 0;
    return n;
}

// Views: equal lengths compared unit by unit, folded.
template <class C, class U> bool same_ci(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold_unit<C, U>(a[i]) != fold_unit<C, U>(b[i]))
            return false;
    return true;
}

template <class C, class U> bool contains_t(std::basic_string_view<C> s, std::basic_string_view<C> needle) {
    if (needle.size() > s.size())
        return false;
    for (size_t i = 0; i + needle.size() <= s.size(); i++)
        if (same_ci<C, U>(s.substr(i, needle.size()), needle))
            return true;
    return false;
}

template <class S> S upper_t(S s) {
    for (auto &c : s)
        if (c >= 'a' && c <= 'z')
            c -= 32;
    return s;
}

template <class S> S lower_t(S s) {
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c += 32;
    return s;
}

} // namespace

// ---------------------------------------------------------------- folding

std::u16string ascii_upper(std::u16string_view s) {
    return upper_t(std::u16string(s));
}

std::u16string ascii_lower(std::u16string_view s) {
    return lower_t(std::u16string(s));
}

std::string ascii_upper(std::string_view s) {
    return upper_t(std::string(s));
}

std::string ascii_lower(std::string_view s) {
    return lower_t(std::string(s));
}

namespace {

// Adds delta to every byte of [s, s + n) in first..first+25, 16 bytes a step where it can: the INF
// parser folds every token it reads.
void fold_range(char *s, size_t n, char first, char delta) {
    size_t i = 0;
#if defined(__SSE2__)
    // A byte moved so that the range starts at -128 is in the range when it is below -128 + 26.
    const __m128i shift = _mm_set1_epi8(char(0x80 - first)), limit = _mm_set1_epi8(char(0x80 + 26)),
                  add = _mm_set1_epi8(delta);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i in = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i), _mm_add_epi8(v, _mm_and_si128(in, add)));
    }
#endif
    for (; i < n; i++)
        if (s[i] >= first && s[i] <= char(first + 25))
            s[i] = char(s[i] + delta);
}

} // namespace

void str_toupper(char *s, size_t n) {
    if (s)
        fold_range(s, n, 'a', char('A' - 'a'));
}

void str_tolower(char *s, size_t n) {
    if (s)
        fold_range(s, n, 'A', 'a' - 'A');
}

std::string string_tolower_move(std::string s) {
    str_tolower(s.data(), s.size());
    return s;
}

// ---------------------------------------------------------------- C strings

size_t str16_len(const char16_t *s) {
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

int str16_cmp(const char16_t *a, const char16_t *b) {
    for (;; a++, b++) {
        if (*a != *b)
            return int(*a) - int(*b);
        if (!*a)
            return 0;
    }
}

int str16_icmp(const char16_t *a, const char16_t *b) {
    return icmp_t<char16_t, char16_t>(a, b);
}

int str16_nicmp(const char16_t *a, const char16_t *b, size_t n) {
    return nicmp_t<char16_t, char16_t>(a, b, n);
}

const char16_t *str16_istr(const char16_t *hay, const char16_t *needle) {
    return istr_t<char16_t, char16_t>(hay, needle);
}

const char16_t *str16_str(const char16_t *hay, const char16_t *needle) {
    if (!hay || !needle)
        return nullptr;
    size_t n = str16_len(needle);
    if (!n)
        return hay;
    for (const char16_t *p = hay; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] == needle[i])
            i++;
        if (i == n)
            return p;
    }
    return nullptr;
}

size_t str16_copy(char16_t *dst, size_t cap, const char16_t *src) {
    return copy_t(dst, cap, src);
}

size_t str16_cat(char16_t *dst, size_t cap, const char16_t *src) {
    if (!dst || !cap)
        return 0;
    size_t len = 0;
    while (len < cap && dst[len])
        len++;
    if (len >= cap) { // unterminated: terminate at the end
        dst[cap - 1] = 0;
        return cap - 1;
    }
    return len + str16_copy(dst + len, cap - len, src);
}

int str_icmp(const char *a, const char *b) {
    return icmp_t<char, unsigned char>(a, b);
}

int str_nicmp(const char *a, const char *b, size_t n) {
    return nicmp_t<char, unsigned char>(a, b, n);
}

const char *str_istr(const char *hay, const char *needle) {
    return istr_t<char, unsigned char>(hay, needle);
}

size_t str_copy(char *dst, size_t cap, const char *src) {
    return copy_t(dst, cap, src);
}

// ---------------------------------------------------------------- views, case-insensitive

bool equals_ci(std::u16string_view a, std::u16string_view b) {
    return same_ci<char16_t, char16_t>(a, b);
}

bool equals_ci(std::string_view a, std::string_view b) {
    return same_ci<char, unsigned char>(a, b);
}

bool starts_with_ci(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && equals_ci(s.substr(0, prefix.size()), prefix);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equals_ci(s.substr(0, prefix.size()), prefix);
}

bool ends_with_ci(std::u16string_view s, std::u16string_view suffix) {
    return s.size() >= suffix.size() && equals_ci(s.substr(s.size() - suffix.size()), suffix);
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equals_ci(s.substr(s.size() - suffix.size()), suffix);
}

bool contains_ci(std::u16string_view s, std::u16string_view needle) {
    return contains_t<char16_t, char16_t>(s, needle);
}

bool contains_ci(std::string_view s, std::string_view needle) {
    return contains_t<char, unsigned char>(s, needle);
}
