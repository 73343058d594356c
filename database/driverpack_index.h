#pragma once
// Saving and loading a driverpack's index file, its header check, the "Driverpacks" log block and
// the human-readable dump.
#include <cstdio>
#include <string>

class Driverpack;
class Lzma86Crew;

// folder "\" name of the pack's index file (ext "bin") or dump (ext "txt"); empty for over-long names.
std::u16string driverpack_indexname(const Driverpack *drp, const char16_t *folder, const char16_t *ext);
// Writes the index file (through a temporary name); the pack's type becomes 1. False when it could not
// be written (the pack keeps its type, so the index is built and saved again at the next load). The
// save threads hand their crew, with which they share the packing.
bool driverpack_saveindex(Driverpack *drp, Lzma86Crew *crew = nullptr);
// Reads the index file into the pack. False (the pack untouched) for a missing, refused or malformed
// file and while an external driverpack folder is set. The pack's type becomes 2 when the index file's
// own name begins with "_", else 1.
bool driverpack_loadindex(Driverpack *drp);
bool driverpack_checkindex(const Driverpack *drp);
bool driverpack_hasindex(const Driverpack *drp);

// The text dump of one pack (folder: the collection's text-dump folder).
void driverpack_print(Driverpack *drp);
void index_text_printf(FILE *f, const char *fmt, ...);
