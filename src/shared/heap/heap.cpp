#include "shared/heap/heap.h"

#include <malloc.h>

namespace orvek::heap {

void KeepLargeBlocks() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace orvek::heap
