// The header listing of a .7z archive against the archive reader's own walk: whatever the bytes, the
// listing never fails badly, and where it lists them, the walk gives the same members and ends
// cleanly. The signature header's and the next header's CRCs are set right first, so that changed
// bytes reach the header parser instead of stopping at the CRC.
#include <lzma.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/archive7z.h"
#include "database/archive7z_list.h"
#include "fuzz_util.h"
#include "platform/fs.h"

namespace {

uint64_t le64(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

void put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = char(v >> (8 * i));
}

uint32_t crc(const std::string &b, size_t at, size_t n) {
    return lzma_crc32(reinterpret_cast<const uint8_t *>(b.data()) + at, n, 0);
}

void fix_crcs(std::string &b) {
    if (b.size() < 32 || b.compare(0, 6, "7z\xBC\xAF\x27\x1C") != 0)
        return;
    const uint64_t offset = le64(b, 12), size = le64(b, 20), body = b.size() - 32;
    if (offset <= body && size <= body - offset)
        put32(b, 28, crc(b, 32 + offset, size));
    put32(b, 8, crc(b, 12, 20));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    fix_crcs(bytes);
    const std::u16string path =
        fuzz::as_file(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "in.7z");
    std::vector<Archive7zListed> ours;
    if (!archive7z_list(native_path(path), ours))
        return 0;
    Archive7z a;
    if (a.open(path) != ARCHIVE7Z_OK)
        abort();
    Archive7zMember m;
    size_t n = 0;
    int r;
    while ((r = a.next(m, false)) == 1) {
        if (n >= ours.size() || m.utf8 != ours[n].utf8 || m.is_dir != ours[n].is_dir)
            abort();
        n++;
    }
    if (r != 0 || n != ours.size())
        abort();
    return 0;
}
