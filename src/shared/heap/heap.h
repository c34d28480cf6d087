// How this program's processes ask the C library for memory.
#pragma once

namespace orvek::heap {

// Page pictures of tens of megabytes are made and dropped again and again. By default each
// such block is mapped fresh from the kernel and handed back when freed, so every page pays
// for zero-filled memory and its page faults (measured: three quarters of the scan look's
// time). Blocks up to 64 MB stay in the heap for reuse, and up to 256 MB of free heap is
// kept. Called first thing in main.
void KeepLargeBlocks();

}  // namespace orvek::heap
