// The index and snapshot decoder against liblzma: an even first byte packs the rest with liblzma and
// unpacks it again; an odd one takes the rest as a stream (properties, size, data) that both decoders
// must judge alike.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/lzma_decoder.h"

namespace {

lzma_options_lzma options(uint8_t props, uint32_t dict, uint64_t size) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 0);
    opt.lc = props % 9;
    opt.lp = (props / 9) % 5;
    opt.pb = props / 45;
    opt.dict_size = std::max<uint32_t>(dict, LZMA_DICT_SIZE_MIN);
    opt.ext_flags = 0;
    lzma_set_ext_size(opt, size);
    return opt;
}

bool ours(uint8_t props, uint32_t dict, const uint8_t *in, size_t n, std::vector<uint8_t> &out,
          size_t piece) {
    LzmaDecoder dec;
    if (!dec.open(props, dict, out.size(), in, n))
        return false;
    for (size_t at = 0; at < out.size(); at += piece)
        if (!dec.read(out.data() + at, std::min(piece, out.size() - at)))
            return false;
    return dec.finished();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    const size_t piece = 1 + data[1] % 97;
    if (data[0] % 2 == 0) {
        if (size < 5)
            return 0;
        const uint8_t props = 0x5D;
        lzma_options_lzma opt = options(props, 1 << 20, size - 2);
        opt.mode = data[0] & 2 ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
        lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        std::vector<uint8_t> packed(size * 2 + 4096);
        size_t pos = 0;
        if (lzma_raw_buffer_encode(f, nullptr, data + 2, size - 2, packed.data(), &pos, packed.size()) !=
            LZMA_OK)
            abort();
        std::vector<uint8_t> out(size - 2);
        if (!ours(props, 1 << 20, packed.data(), pos, out, piece) ||
            memcmp(out.data(), data + 2, out.size()) != 0)
            abort();
        return 0;
    }
    // props, unpacked size (two bytes), then the data
    if (size < 5)
        return 0;
    const uint8_t props = data[2];
    if (props >= 225 || props % 9 + (props / 9) % 5 > 4)
        return 0;
    const size_t unpacked = data[3] | (size_t(data[4]) << 8);
    if (unpacked == 0)
        return 0; // liblzma refuses an empty output buffer outright; no body is empty
    const uint8_t *in = data + 5;
    const size_t n = size - 5;
    const uint32_t dict = data[1] & 1 ? 4096 : 1 << 20;
    std::vector<uint8_t> want(unpacked), got(unpacked);
    lzma_options_lzma opt = options(props, dict, unpacked);
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t ip = 0, op = 0;
    bool ref = lzma_raw_buffer_decode(f, nullptr, in, &ip, n, want.data(), &op, unpacked) == LZMA_OK &&
               op == unpacked;
    bool mine = ours(props, dict, in, n, got, piece);
    if (ref != mine || (ref && want != got))
        abort();
    return 0;
}
