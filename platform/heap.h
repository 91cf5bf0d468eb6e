// SPDX-License-Identifier: GPL-3.0-or-later
// How the C library's allocator treats the big blocks a photo needs.
//
// Every photo of a batch allocates the same kind of blocks, a few to a few
// tens of megabytes each: the file's bytes, libjpeg's coefficient buffers
// (progressive files), the decoded picture, the resampler's work rows, the
// composition. By default glibc gives such blocks back to the system when
// they are freed (or trims them off the heap) and takes fresh pages for the
// next photo, and every fresh 4 KiB page costs a page fault: about 13 us on
// the development machine, so a 24 MP progressive photo paid 100 ms and more
// in faults on top of its decode. KeepFreedMemoryForReuse makes the
// allocator keep what was freed, so the next photo finds its memory warm.
//
// The cost is resident memory: after a photo the process keeps up to
// HeapKeptBytes of freed memory instead of giving it back. Blocks larger
// than HeapBlockBytes (libjpeg's buffers of photos beyond about 24 MP) still
// come straight from the system and go back to it.
#pragma once

#include <cstddef>

namespace lumivast {

constexpr std::size_t HeapBlockBytes = 32u * 1024 * 1024;  // glibc's largest
constexpr std::size_t HeapKeptBytes = 128u * 1024 * 1024;

// Call once at start-up, before the first big allocation. Does nothing
// where the allocator has no such settings.
void KeepFreedMemoryForReuse();

}  // namespace lumivast
