#pragma once
// Bytes the process holds on its heap now (allocated, not yet freed). Unlike the resident size it does not
// count memory kept for reuse after a free (or the sanitizer's quarantine), so it shows what a structure
// really keeps.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
inline std::size_t HeapInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
#include <malloc.h>
inline std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif
