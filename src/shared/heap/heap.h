// How this program's processes ask the C library for memory.
#pragma once

#include <cstddef>

namespace orvek::heap {

// Page pictures of tens of megabytes are made and dropped again and again. By default each
// such block is mapped fresh from the kernel and handed back when freed, so every page pays
// for zero-filled memory and its page faults (measured: three quarters of the scan look's
// time). Blocks up to 64 MB stay in the heap for reuse, and up to 256 MB of free heap is
// kept. Called first thing in main.
void KeepLargeBlocks();

// Maps in the pages holding [p, p + bytes) with one call, for writing or for reading what
// another process writes there, rather than a fault for every 4 KiB first touched, which
// costs more than the drawing on simple pages (most of all under a hypervisor). False when
// the kernel would not.
bool MapIn(const void* p, size_t bytes, bool forWriting);

// MapIn for writing, in huge pages where the system allows them: for a new page picture.
void MapInLarge(void* p, size_t bytes);

}  // namespace orvek::heap
