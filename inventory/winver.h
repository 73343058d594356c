#pragma once
// The fixed table of Windows versions and the emulation of another version or architecture.

constexpr int winver_count = 20;

// Version number (major * 10 + minor) of a row; -1 outside the table.
int winver_get_version(int row);
// Display name of a row; fallback outside the table.
const char16_t *winver_get_name(const char16_t *fallback, int row);
// Server flag of a row; 0 outside the table.
int winver_get_server(int row);
// First row with this version and server flag, else -1.
int winver_find(int version, int server);
