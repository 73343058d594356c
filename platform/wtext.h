#pragma once
// Text helpers of the stand-in layer: UTF-8, registry data, numbers. Case folding and C strings are in
// base/text.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wtext {

std::u16string from_utf8(std::string_view s);
std::string to_utf8(std::u16string_view s);
std::u16string_view view(const char16_t *s);

// Texts as the registry stores them: UTF-16LE bytes with the terminator(s).
std::vector<uint8_t> sz_bytes(std::u16string_view s);
std::vector<uint8_t> multi_sz_bytes(const std::vector<std::u16string> &list);
std::u16string sz_from_bytes(const std::vector<uint8_t> &data);
std::vector<std::u16string> multi_sz_from_bytes(const std::vector<uint8_t> &data);

// Trims blanks and tabs (and CR/LF) at both ends.
std::string trim(std::string_view s);
std::u16string trim(std::u16string_view s);
// The same part of s, without a copy (a view into s).
std::u16string_view trim_view(std::u16string_view s);
// "0x1F", "31", "-1": a 32-bit number; false when the text is not one.
bool parse_u32(std::string_view s, uint32_t &out);
bool parse_u64(std::string_view s, uint64_t &out);
std::u16string hex(uint32_t v, int digits, bool upper_case = true);

} // namespace wtext
