#pragma once
// Large blocks that are written once and then read at random (decoder windows, match finder tables,
// index sections) cost far fewer page faults and address-cache misses in 2 MiB pages.
#include <cstddef>

// Asks for large pages on the whole 2 MiB pages inside [p, p + bytes); a hint, nothing fails.
void advise_large_pages(void *p, size_t bytes);
