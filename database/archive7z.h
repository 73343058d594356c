#pragma once
// Reading .7z archives while indexing (libarchive, streaming): members in archive order, the wanted
// ones read into memory. Listing members without reading any decodes nothing; once a member has been
// read, every later member up to the next one read is decoded to be skipped, so a walk stops after the
// last member it wants.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct archive;

struct Archive7zMember {
    std::u16string name; // as stored, "/" separated
    std::string utf8;    // the same in UTF-8
    bool is_dir = false;
    int64_t size = -1; // unpacked size, -1 when unknown
};

enum : int {
    ARCHIVE7Z_OK = 0,
    ARCHIVE7Z_NOFILE = -1, // the file cannot be opened
    ARCHIVE7Z_MEM = 2,     // not enough memory for the member
};

class Archive7z {
public:
    Archive7z();
    ~Archive7z();
    Archive7z(const Archive7z &) = delete;
    Archive7z &operator=(const Archive7z &) = delete;

    // Opens an archive by its path in the program's form. ARCHIVE7Z_OK, ARCHIVE7Z_NOFILE, or the
    // library's error number (a positive value) when the file is not a readable 7z archive.
    int open(std::u16string_view path);
    // The next member: 1 when there is one, 0 at the end, a negative value on a read error. Without
    // wide, member.name is left as it was (a walk over thousands of members converts only the names
    // it wants).
    int next(Archive7zMember &member, bool wide = true);
    // Reads the current member into out. ARCHIVE7Z_OK, ARCHIVE7Z_MEM, or another non-zero code.
    int extract(std::string &out);
    // The library's last error text ("" when none).
    const char *error_text() const;
    void close();

private:
    archive *a_ = nullptr;
    int64_t size_ = -1;
};

// Member names that may later reach an extraction path or a command line: no "..", no leading "\" or
// "/", no drive letter, no double quote.
bool archive_member_name_ok(std::u16string_view name);

// The indexing walk over one archive: every INF and catalogue member (name ending in ".inf" or ".cat"),
// in archive order, read into memory and handed to sink with its folder inside the archive ("\"
// separated, ending with "\", just "\" at the root) and its file name; is_inf when the name contains
// ".inf". Members with unsafe or over-long names (4096 characters and more), without bytes or that
// fail to read are skipped with a log line; the walk goes on. The headers are listed first and reading
// stops after the last wanted member, so the payload behind it is never decompressed.
// pack_name is the archive's file name for the log. Returns ARCHIVE7Z_OK, ARCHIVE7Z_NOFILE (nothing
// logged), or the library's error number when the file is not a readable 7z archive.
struct ArchiveDriverFile {
    std::u16string folder;
    std::u16string name;
    std::string bytes;
    bool is_inf = false;
};
using ArchiveDriverSink = void (*)(void *ctx, ArchiveDriverFile &file);
int archive_collect_drivers(std::u16string_view path, const char16_t *pack_name, ArchiveDriverSink sink,
                            void *ctx);
