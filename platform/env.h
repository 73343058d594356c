#pragma once
// Environment variables with Windows semantics: names compare case-insensitively, and the Windows
// variables Linux lacks (TEMP, windir, SystemDrive, ...) have stand-in values.
#include <string>
#include <string_view>

// The value of a variable; false when it is not set and has no stand-in value.
bool env_get(std::u16string_view name, std::u16string& value);
std::u16string env_get_or(std::u16string_view name, std::u16string_view fallback = u"");
void env_set(std::u16string_view name, std::u16string_view value);
// A stand-in value, used when the process environment does not have the variable.
void env_set_default(std::u16string_view name, std::u16string_view value);
void env_clear_overrides();
// Expands %NAME% references as ExpandEnvironmentStringsW does: an unknown variable stays as written;
// the result is cut to max_chars - 1 characters.
std::u16string expand_env(std::u16string_view text, size_t max_chars = 4096);
// The computer name (COMPUTERNAME, else the host name).
std::u16string computer_name();
