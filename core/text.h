#pragma once
// Plain text helpers: UTF-16 C strings, ASCII case folding, code page conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ASCII-only case folding, the one routine used for IDs, keys and names everywhere.
inline char ascii_tolower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char ascii_toupper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char16_t ascii_tolower16(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
inline char16_t ascii_toupper16(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

size_t str16_len(const char16_t* s);
int str16_cmp(const char16_t* a, const char16_t* b);
int str16_icmp(const char16_t* a, const char16_t* b);
int str16_nicmp(const char16_t* a, const char16_t* b, size_t n);
// Case-insensitive search; nullptr when not found.
const char16_t* str16_istr(const char16_t* hay, const char16_t* needle);
const char16_t* str16_str(const char16_t* hay, const char16_t* needle);
// Bounded copy: always terminates, copies at most cap-1 characters; returns the length copied.
size_t str16_copy(char16_t* dst, size_t cap, const char16_t* src);
size_t str16_cat(char16_t* dst, size_t cap, const char16_t* src);

int str_icmp(const char* a, const char* b);
int str_nicmp(const char* a, const char* b, size_t n);
const char* str_istr(const char* hay, const char* needle);
size_t str_copy(char* dst, size_t cap, const char* src);

// UTF-8 <-> UTF-16 (for texts that come from the Linux side: argv, environment, file names).
std::u16string u16(std::string_view utf8);
std::string utf8(std::u16string_view s);
std::string utf8(const char16_t* s);

// Windows-1252 ("ANSI") <-> UTF-16; characters 1252 cannot hold become "?".
std::u16string ansi_to_u16(std::string_view ansi);
std::string u16_to_ansi(std::u16string_view s);
char16_t ansi_char_to_u16(unsigned char c);
char u16_char_to_ansi(char16_t c);

// Converts a UTF-16 text of nbytes bytes into out (room for nbytes/2 + 1 bytes), skipping a leading
// byte-order mark FF FE; returns the number of bytes written (0 on failure).
int unicode2ansi(const char16_t* text, char* out, int nbytes);

// Replaces the first case-insensitive occurrence of search in buf (capacity cap characters).
// The result is cut to fit; nothing happens when search does not occur.
void str_replace_ci(char16_t* buf, size_t cap, const char16_t* search, const char16_t* repl);

void str_toupper(char* s, size_t n);
void str_tolower(char* s, size_t n);
std::string string_tolower_move(std::string s);

// Leading white space, optional sign, decimal digits; saturates instead of overflowing; 0 without digits.
int str_to_int(const char16_t* s);
// Same, but tells whether any digit was read.
bool str_to_int_checked(const char16_t* s, int* out);

void split(const std::u16string& text, char16_t delim, std::vector<std::u16string>& out);
std::vector<std::u16string> split_string(const std::u16string& text, char16_t delim);
