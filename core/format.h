#pragma once
// The project formatter: printf-style formatting with the Microsoft meanings of the conversions.
//  8-bit formats: %s 8-bit text, %S wide text (char16_t*), converted to Windows-1252.
//  wide formats:  %s wide text, %S 8-bit text (Windows-1252 converted to UTF-16).
//  %ws / %ls wide, %hs 8-bit in both; %c is the format's own character, %C the other width.
//  %d %i %u %x %X %o with h, hh, l (32-bit, as on Windows), ll / I64 (64-bit), I32 (32-bit), z (size_t);
//  %p, %f %e %g %a (double), %%; flags - + space # 0; width and precision, also as *.
//  %n is refused (prints nothing). A NULL text prints "(null)".
// Output is always terminated and never runs past cap; the return value is the full length
// the result needed (excluding the terminator), as vsnprintf does.
#include <cstdarg>
#include <cstddef>
#include <string>

int fmt_vsnprintf(char* buf, size_t cap, const char* fmt, va_list ap);
int fmt_snprintf(char* buf, size_t cap, const char* fmt, ...);
std::string fmt_vstring(const char* fmt, va_list ap);
std::string fmt_string(const char* fmt, ...);

int wfmt_vsnprintf(char16_t* buf, size_t cap, const char16_t* fmt, va_list ap);
int wfmt_snprintf(char16_t* buf, size_t cap, const char16_t* fmt, ...);
std::u16string wfmt_vstring(const char16_t* fmt, va_list ap);
std::u16string wfmt_string(const char16_t* fmt, ...);

// Length in characters of the formatted wide text (what _vscwprintf answers).
int vscwprintf_len(const char16_t* fmt, va_list ap);

// The conversions of a format as a compact signature (one letter per argument), used to check that a
// text from outside (a language file) formats the same arguments as the built-in one.
std::string fmt_signature(const char16_t* fmt);
// Whether a text from outside takes the same arguments as the built-in format it replaces.
bool fmt_compatible(const char16_t* text, const char16_t* builtin);
