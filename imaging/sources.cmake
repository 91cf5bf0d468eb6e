# SPDX-License-Identifier: GPL-3.0-or-later
# The imaging library's files, for imaging/CMakeLists.txt and for the fuzz
# project (fuzz/CMakeLists.txt), which compiles them again with its own flags.
set(lumivast_imaging_sources
    FrameBMP.cpp
    FrameBMP.h
    bitmapstuff.cpp
    bitmapstuff.h
    caption.cpp
    caption.h
    resample.cpp
    resample.h
    resample_extended.h
    resample_kernels.cpp
    resample_passes.h
    resample_reference.cpp
    resample_taps.cpp
    resample_taps.h
    resample_x86.cpp
    sharpen.cpp
    sharpen.h
    sharpen_rows.h
    sharpen_x86.cpp)
list(TRANSFORM lumivast_imaging_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
