// The process's malloc: blocks of 4 MiB and more, written once and then read at random (decoder
// windows, match finder tables, index sections), are put in 2 MiB pages, which cost far fewer page
// faults and address-cache misses; then the call goes on to the C library's allocator.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CRVN_OWN_ALLOCATOR_HOOKS 1 // the sanitizer's allocator stands in front of malloc
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRVN_OWN_ALLOCATOR_HOOKS 1
#endif

#if defined(__GLIBC__) && !defined(CRVN_OWN_ALLOCATOR_HOOKS)
extern "C" void *__libc_malloc(size_t n) noexcept;

namespace {

// Asks for large pages on the whole 2 MiB pages inside [p, p + bytes); a hint, nothing fails.
void advise_large_pages(void *p, size_t bytes) {
#ifdef __linux__
    const uintptr_t large = uintptr_t(2) << 20;
    const uintptr_t from = (uintptr_t(p) + large - 1) & ~(large - 1),
                    to = (uintptr_t(p) + bytes) & ~(large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

using MallocFn = void *(*)(size_t);
std::atomic<MallocFn> g_next{nullptr};
std::atomic<bool> g_resolving{false};

// The malloc this one stands in front of: the C library's, or that of a preloaded memory profiler.
// Allocations made while it is being looked up (the lookup may allocate) go to the C library's.
MallocFn next_malloc() {
    MallocFn m = g_next.load(std::memory_order_acquire);
    if (m)
        return m;
    if (g_resolving.exchange(true))
        return __libc_malloc;
    m = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    if (!m)
        m = __libc_malloc;
    g_next.store(m, std::memory_order_release);
    return m;
}

} // namespace

// Every malloc of the process passes here, libarchive's and liblzma's too: the window an archive's
// decoder writes and copies matches back from, as large as the archive's dictionary, is the largest
// block indexing touches, and it is allocated inside those libraries.
extern "C" void *malloc(size_t n) noexcept {
    void *p = next_malloc()(n);
    if (p && n >= (size_t(4) << 20))
        advise_large_pages(p, n);
    return p;
}
#endif
