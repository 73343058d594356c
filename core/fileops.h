#pragma once
// Plain file and folder helpers on paths in the program's (Windows) form, mapped at the boundary.

// Creates every missing folder of the path ("\" separates). A bare drive "X:" is left alone; a path
// with one leading "\" stays rooted at the current drive; "\\server\" is skipped for network paths.
void mkdir_r(const char16_t *path);
// Whether a file can be written: for "X:..." paths the volume alone answers; other paths are opened
// with the mode (so "w" creates or empties the file) and closed again.
bool canWriteFile(const char16_t *path, const char16_t *mode);
// Creates the folder, then answers as canWriteFile; other folders are probed with a "CRVN" file.
bool canWriteDirectory(const char16_t *path);
bool file_exists(const char16_t *path);
// A path whose attributes cannot be read is not a folder.
bool is_directory(const char16_t *path);
void create_directory(const char16_t *path);
void remove_file(const char16_t *path);

// Whether the volume of a drive letter is read-only; *ok is false when the volume cannot be queried.
// The platform's drive table answers.
bool volume_is_readonly(char letter, bool *ok);
