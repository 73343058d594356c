#include "core/large_pages.h"

#include <cstdint>
#include <cstdlib>
#ifdef __linux__
#include <sys/mman.h>
#endif

void advise_large_pages(void *p, size_t bytes) {
#ifdef __linux__
    const uintptr_t large = uintptr_t(2) << 20;
    const uintptr_t from = (uintptr_t(p) + large - 1) & ~(large - 1), to = (uintptr_t(p) + bytes) & ~(large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void *__libc_malloc(size_t n) noexcept;

// Every malloc of the process passes here, libarchive's and liblzma's too: the window an archive's
// decoder writes and copies matches back from (12 MiB for a typical solid block) is the largest
// block indexing touches, and it is allocated inside those libraries.
extern "C" void *malloc(size_t n) noexcept {
    void *p = __libc_malloc(n);
    if (p && n >= (size_t(4) << 20))
        advise_large_pages(p, n);
    return p;
}
#endif
