/*
 * Passes malloc its thresholds for large blocks and has the kernel populate pages before they are
 * touched. MapInLarge advises huge pages first and populates through MapIn afterwards, since pages
 * already present would be small ones.
 */
#include "shared/heap/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace orvek::heap {

void KeepLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

bool MapIn(const void* p, size_t bytes, bool forWriting) {
    if (p == nullptr || bytes == 0) return true;
    const uintptr_t page = 4096;
    // madvise needs a page-aligned start, so the range is widened to whole pages: 16 bytes at
    // 0x1010 become 0x1000 to 0x2000.
    uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    return ::madvise(reinterpret_cast<void*>(from), to - from,
                     forWriting ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0;
}

void MapInLarge(void* p, size_t bytes) {
    if (p == nullptr || bytes == 0) return;
    // Only whole 2 MiB spans can become huge pages; smaller blocks are just mapped in.
    if (bytes >= (size_t(2) << 20)) {
        const uintptr_t page = 4096;
        uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
        ::madvise(reinterpret_cast<void*>(from), reinterpret_cast<uintptr_t>(p) + bytes - from,
                  MADV_HUGEPAGE);
    }
    MapIn(p, bytes, true);
}

}  // namespace orvek::heap
