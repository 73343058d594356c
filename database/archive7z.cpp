#include "database/archive7z.h"

#include "base/text.h"
#include "core/dynlib.h"
#include "core/log.h"
#include "core/text.h"
#include "database/archive7z_list.h"
#include "platform/fs.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

namespace {

// libarchive converts member names to the thread's locale charset; a UTF-8 locale on the reading
// thread keeps every name intact whatever the process locale is.
class Utf8Locale {
public:
    Utf8Locale() {
        static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (loc)
            old_ = uselocale(loc);
    }
    ~Utf8Locale() {
        if (old_)
            uselocale(old_);
    }
    bool active() const { return old_ != locale_t(0); }
    Utf8Locale(const Utf8Locale &) = delete;
    Utf8Locale &operator=(const Utf8Locale &) = delete;

private:
    locale_t old_ = locale_t(0);
};

// libarchive is opened when the first archive is read: a run that only loads saved indexes never maps
// it and the libraries it pulls in.
struct LibArchive {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_support_format_7zip) support_format_7zip = nullptr;
    decltype(&archive_read_open_filename) open_filename = nullptr;
    decltype(&archive_read_next_header) next_header = nullptr;
    decltype(&archive_read_data_block) data_block = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_errno) err_no = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
};

const LibArchive *libarchive() {
    static const LibArchive *lib = []() -> const LibArchive * {
        static LibArchive l;
        DynLib so;
        if (!so.open(CRVN_LIBARCHIVE_SONAME) || !so.find(l.read_new, "archive_read_new") ||
            !so.find(l.support_format_7zip, "archive_read_support_format_7zip") ||
            !so.find(l.open_filename, "archive_read_open_filename") ||
            !so.find(l.next_header, "archive_read_next_header") ||
            !so.find(l.data_block, "archive_read_data_block") || !so.find(l.read_free, "archive_read_free") ||
            !so.find(l.err_no, "archive_errno") || !so.find(l.error_string, "archive_error_string") ||
            !so.find(l.entry_pathname, "archive_entry_pathname") ||
            !so.find(l.entry_pathname_utf8, "archive_entry_pathname_utf8") ||
            !so.find(l.entry_filetype, "archive_entry_filetype") ||
            !so.find(l.entry_size_is_set, "archive_entry_size_is_set") ||
            !so.find(l.entry_size, "archive_entry_size")) {
            log_error("ERROR: %s\n", so.error().c_str());
            return nullptr;
        }
        return &l;
    }();
    return lib;
}

} // namespace

Archive7z::Archive7z() = default;
Archive7z::~Archive7z() {
    close();
}

void Archive7z::close() {
    if (a_) {
        libarchive()->read_free(a_);
        a_ = nullptr;
    }
}

int Archive7z::open(std::u16string_view path) {
    close();
    Utf8Locale loc;
    std::string native = native_path(path);
    FILE *probe = fopen(native.c_str(), "rb");
    if (!probe)
        return ARCHIVE7Z_NOFILE;
    fclose(probe);
    const LibArchive *lib = libarchive();
    if (!lib)
        return 1;
    a_ = lib->read_new();
    if (!a_)
        return ARCHIVE7Z_MEM;
    lib->support_format_7zip(a_);
    if (lib->open_filename(a_, native.c_str(), 1 << 16) != ARCHIVE_OK) {
        int err = lib->err_no(a_);
        return err > 0 ? err : 1;
    }
    return ARCHIVE7Z_OK;
}

int Archive7z::next(Archive7zMember &member, bool wide) {
    if (!a_)
        return -1;
    Utf8Locale loc;
    const LibArchive *lib = libarchive();
    archive_entry *e = nullptr;
    int r = lib->next_header(a_, &e);
    if (r == ARCHIVE_EOF)
        return 0;
    if (r < ARCHIVE_WARN)
        return -1;
    // In the UTF-8 locale the name as the reader stored it is already UTF-8; asking for UTF-8 would
    // convert it once more.
    const char *name = loc.active() ? lib->entry_pathname(e) : nullptr;
    if (!name)
        name = lib->entry_pathname_utf8(e);
    member.utf8.assign(name ? name : "");
    member.is_dir = lib->entry_filetype(e) == AE_IFDIR;
    if (member.is_dir && !member.utf8.empty() && member.utf8.back() == '/')
        member.utf8.pop_back();
    if (wide)
        member.name = u16(member.utf8);
    member.size = lib->entry_size_is_set(e) ? lib->entry_size(e) : -1;
    size_ = member.size;
    return 1;
}

int Archive7z::extract(std::string &out) {
    out.clear();
    if (!a_)
        return 1;
    Utf8Locale loc;
    try {
        // The reader's own blocks are appended as they come: the result is neither zeroed first nor
        // copied twice. The size from the header only sizes the first allocation.
        if (size_ > 0)
            out.reserve(size_t(size_));
        for (;;) {
            const void *block = nullptr;
            size_t n = 0;
            la_int64_t offset = 0;
            int r = libarchive()->data_block(a_, &block, &n, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r != ARCHIVE_OK) {
                out.clear();
                return libarchive()->err_no(a_) == ENOMEM ? ARCHIVE7Z_MEM : 1;
            }
            // A block further on leaves a hole (sparse data): it reads as zeros.
            if (offset > 0 && uint64_t(offset) > out.size())
                out.resize(size_t(offset));
            if (n)
                out.append(static_cast<const char *>(block), n);
        }
    } catch (const std::bad_alloc &) {
        out.clear();
        out.shrink_to_fit();
        return ARCHIVE7Z_MEM;
    }
    return ARCHIVE7Z_OK;
}

const char *Archive7z::error_text() const {
    const char *s = a_ ? libarchive()->error_string(a_) : nullptr;
    return s ? s : "";
}

bool archive_member_name_ok(std::u16string_view name) {
    if (name.empty())
        return false;
    if (name[0] == u'\\' || name[0] == u'/')
        return false;
    if (name.size() >= 2 && name[1] == u':')
        return false;
    if (name.find(u'"') != std::u16string_view::npos)
        return false;
    // ".." as a path component, with either separator.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Whether the indexing walk reads a member: a file whose name ends with ".inf" or ".cat" and is short
// enough and safe. Logs why a member of that kind is left out.
bool wanted_member(Archive7zMember &m, const char16_t *pack_name, bool log) {
    if (m.is_dir)
        return false;
    // The suffix is ASCII, so the UTF-8 name tells it; only such names are converted.
    if (!ends_with_ci(std::string_view(m.utf8), ".inf") && !ends_with_ci(std::string_view(m.utf8), ".cat"))
        return false;
    m.name = u16(m.utf8);
    if (m.name.size() + 1 > 4096) {
        if (log)
            log_error("ERROR with %S: member name of %d characters skipped\n", pack_name, int(m.name.size()));
        return false;
    }
    if (!ends_with_ci(m.name, u".inf") && !ends_with_ci(m.name, u".cat"))
        return false;
    // The name later becomes part of an extraction path and of the 7zz command line.
    if (!archive_member_name_ok(m.name)) {
        if (log)
            log_error("ERROR with %S: unsafe member name '%S'\n", pack_name, m.name.c_str());
        return false;
    }
    return true;
}

} // namespace

int archive_collect_drivers(std::u16string_view path, const char16_t *pack_name, ArchiveDriverSink sink,
                            void *ctx) {
    Archive7z a;
    int r = a.open(path);
    if (r == ARCHIVE7Z_NOFILE)
        return r;
    if (r != ARCHIVE7Z_OK) {
        log_error("ERROR with %S:%d\n", pack_name, r);
        return r;
    }
    // Listing the headers decodes no payload; it tells where the last wanted member is, so that the
    // payload after it is never decompressed (a solid block is decoded up to each member read). Our
    // own listing unpacks the header once instead of once per pass; what it does not read with
    // certainty is listed by the reader as before.
    Archive7zMember m;
    int step = 0;
    long index = 0, last = -1;
    std::vector<Archive7zListed> listed;
    const bool own = archive7z_list(native_path(path), listed);
    if (own) {
        for (Archive7zListed &l : listed) {
            m.utf8 = std::move(l.utf8);
            m.is_dir = l.is_dir;
            if (wanted_member(m, pack_name, true))
                last = index;
            index++;
        }
    } else {
        while ((step = a.next(m, false)) == 1) {
            if (wanted_member(m, pack_name, true))
                last = index;
            index++;
        }
        if (step < 0)
            last = LONG_MAX; // a damaged listing: read what can be read, as far as it goes
    }
    if (last < 0)
        return ARCHIVE7Z_OK;
    // The reader has not walked the archive yet when the listing was our own.
    r = own ? ARCHIVE7Z_OK : a.open(path);
    if (r != ARCHIVE7Z_OK) {
        log_error("ERROR with %S:%d\n", pack_name, r == ARCHIVE7Z_NOFILE ? 1 : r);
        return r == ARCHIVE7Z_NOFILE ? 1 : r;
    }
    for (index = 0; index <= last && (step = a.next(m, false)) == 1; index++) {
        if (!wanted_member(m, pack_name, false))
            continue;
        ArchiveDriverFile f;
        int x = a.extract(f.bytes);
        if (x != ARCHIVE7Z_OK) {
            // A stream cannot be re-read, so the member is given up after one try.
            log_error("ERROR with %S:%d\n", pack_name, x);
            continue;
        }
        if (f.bytes.empty())
            continue;
        for (auto &c : m.name)
            if (c == u'/')
                c = u'\\';
        size_t slash = m.name.rfind(u'\\');
        if (slash == std::u16string::npos) {
            f.folder.assign(1, u'\\');
            f.name = m.name;
        } else {
            f.folder = m.name.substr(0, slash + 1);
            f.name = m.name.substr(slash + 1);
        }
        f.is_inf = contains_ci(f.name, u".inf");
        sink(ctx, f);
    }
    if (step < 0)
        log_error("ERROR with %S:%d\n", pack_name, 1);
    return ARCHIVE7Z_OK;
}
