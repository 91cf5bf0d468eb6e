# SPDX-License-Identifier: GPL-3.0-or-later
# The platform library's files, for platform/CMakeLists.txt and for the fuzz
# project (fuzz/CMakeLists.txt), which compiles them again with its own flags.
set(lumivast_platform_sources
    bitmap.cpp
    bitmap.h
    canvas.cpp
    canvas.h
    colors.cpp
    colors.h
    exceptions.cpp
    exceptions.h
    fileio.cpp
    fileio.h
    font.cpp
    font.h
    heap.cpp
    heap.h
    jpegcodec.cpp
    jpegcodec.h
    jpegimage.cpp
    jpegimage.h
    jpegmessages.cpp
    jpegmessages.h
    metadata.cpp
    metadata.h
    metadata_exif.cpp
    metadata_parts.h
    metadata_xmp.cpp
    orientation.cpp
    orientation.h
    parallel.cpp
    parallel.h
    paths.cpp
    paths.h
    pngimage.cpp
    pngimage.h
    safefile.cpp
    safefile.h
    stageclock.cpp
    stageclock.h
    trash.cpp
    trash.h
    types.h)
list(TRANSFORM lumivast_platform_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
