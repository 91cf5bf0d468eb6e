// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumivast {

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Fixed values also switch off glibc's own sliding threshold, which
    // only catches up after a block has already been given back once.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(HeapBlockBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(HeapKeptBytes));
#endif
}

}  // namespace lumivast
