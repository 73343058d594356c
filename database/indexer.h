#pragma once
// Turns INF files into index records of a driverpack and records catalogue OS attributes.
#include <cstddef>
#include <string>

class Driverpack;

// Indexes 8-bit INF text of len bytes; the text is case-folded in places where it stands.
// folder is the INF's folder inside the pack, ending with "\".
void driverpack_indexinf(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *text,
                         size_t len);
// Same for text that may be UTF-16 (converted to 8-bit first).
void driverpack_indexinf_any(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *bytes,
                             size_t len);
// Whether bytes of an INF file are to be converted from UTF-16 before indexing.
bool inf_is_utf16(const char *bytes, size_t len);
// Converts UTF-16 INF bytes into 8-bit text (a leading byte-order mark is dropped).
std::string inf_utf16_to_ansi(const char *bytes, size_t len);
// Records the OS attribute of a catalogue file under its lower-case path.
void driverpack_parsecat(Driverpack *drp, const char16_t *folder, const char16_t *filename, const char *bytes,
                         size_t len);
