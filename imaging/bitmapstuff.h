// bitmapstuff: working bitmaps, fit geometry, in-place resizing and quarter
// turns. (Being filled in.)
#pragma once

#include "platform/bitmap.h"
#include "platform/types.h"
