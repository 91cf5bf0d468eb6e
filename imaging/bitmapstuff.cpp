#include "imaging/bitmapstuff.h"
