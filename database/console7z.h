#pragma once
// The 7-Zip glue: the console front end (7zz, run as a child process) for extraction and the archiver
// mode, its progress, and the start-up anchors that the program calls before using archives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t S_OK_7Z = 0;
constexpr int32_t E_ABORT_7Z = int32_t(0x80004004u);

// Where an extraction reports its progress (the install thread's rows). total and completed are in
// the front end's progress units (per cent of the extraction). set_completed returns S_OK_7Z to go on
// or E_ABORT_7Z to stop the extraction.
class ExtractProgress {
public:
    virtual ~ExtractProgress() = default;
    virtual void set_total(uint64_t total) = 0;
    virtual int32_t set_completed(uint64_t completed) = 0;
};

// Runs the console front end on a wide command line split by 7-Zip's rules; the first word is the
// program name and is ignored. nullptr takes the process's own command line. progress: where the
// extraction reports (nullptr: nowhere). Returns the front end's exit code: 0 ok, 1 warning, 2 fatal
// error, 7 command-line error, 8 out of memory, 255 stopped.
int console7z_main_cmdline(const char16_t *cmdline, ExtractProgress *progress);
int console7z_main();

// 7-Zip's own splitting: blanks outside double quotes separate words, every double quote toggles the
// quoting and is dropped, backslashes are plain characters; empty words are dropped.
std::vector<std::u16string> split_7z_cmdline(std::u16string_view line);
// The argument vector given to 7zz for the words after the program name: archive and output paths
// mapped to native paths, member filters with "\" turned into "/", the progress switch added.
std::vector<std::string> console7z_argv(const std::vector<std::u16string> &words);

// Start-up: calls the registration anchors in their order. The codecs live in the 7zz program and in
// libarchive/liblzma here, so the anchors have nothing to register; they stay callable.
void init_7zip();
void link_7z_format();
void link_bcj_codec();
void link_bcj2_codec();
void link_branch_codecs();
void link_copy_codec();
void link_lzma_codec();
void link_lzma2_codec();

// Allocator pair of the archive reader while indexing: a byte array, none for size 0.
void *indexer_alloc(size_t size);
void indexer_free(void *address);
