// SPDX-License-Identifier: GPL-3.0-or-later
// TPicture: the holder of the working picture. Empty until the first
// successful load or Assign; afterwards it always holds a TJPEGImage, and a
// failed load leaves the previous one in place.
//
// Window-free: a load may take bytes read ahead, but only through a
// TReadAhead its owner hands it (the window's preview decoder); without
// one every load reads the file.
#pragma once

#include "imaging/FrameBMP.h"
#include "imaging/bitmapstuff.h"
#include "platform/jpegimage.h"

#include <QString>
#include <functional>
#include <memory>

namespace lumivast {

// Bytes of files read before anyone asked for them. Whoever reads ahead
// (the window, through its preview decoder) hands this to the pictures that
// may load those files, and outlives them.
class TReadAhead {
public:
    // Loads path into picture from the bytes read ahead, when they are there
    // and the file has not changed since; false otherwise (nothing done).
    virtual bool LoadPrefetched(const QString& path, TJPEGImage& picture) = 0;

protected:
    ~TReadAhead() = default;
};

class TPicture {
public:
    TJPEGImage* Graphic() const { return graphic_.get(); }
    bool HasGraphic() const { return graphic_ != nullptr; }

    // Chooses the picture class by the extension (jpg, jpeg, jpe, jfif, and
    // the other formats' of platform/pictureformat.h, any case) and reads
    // the file, or takes it from the read-ahead when that
    // has it; "Unknown picture file extension (.%s)" for any other. On
    // success the new graphic replaces the old one and OnChange fires; on
    // failure nothing changes and the error propagates.
    void LoadFromFile(const QString& path);

    // Where LoadFromFile looks first; null (the default): nowhere.
    void SetReadAhead(TReadAhead* readAhead) { readAhead_ = readAhead; }

    // Holds graphic itself, without a copy; OnChange fires.
    void Take(std::unique_ptr<TJPEGImage> graphic);

    // Holds a new graphic with the content of other (shared compressed data,
    // copied pixels); OnChange fires.
    void Assign(TJPEGImage& other);

    // Raise the change notification (the graphic's own changes come here too).
    void Changed();

    std::function<void()> OnChange;

private:
    std::unique_ptr<TJPEGImage> graphic_;
    TReadAhead* readAhead_ = nullptr;
};

// LoadFromFile's choice of the picture class: refuses any other extension
// with its message. For loading without a TPicture (the batch engine's
// workers, which must not touch the window's read-ahead).
void CheckPictureFileExtension(const QString& path);

// Process refuses, before it changes anything, a fit that keeps no row or
// column of the photo (name) and a result with a side above what JPEG can
// hold, the text strip (textTag) included. The fit is FitRect's, worked out
// on the picture's size, which a reduced decode divides by the same d on
// both sides; size 0 or a mode that names no fit keeps the size; extras'
// NoEnlarge and FitWhole change it as Process does (ProcessFitFor). The
// window's Process and the batch engine both ask here, so they refuse alike.
void CheckProcessFits(const TJPEGImage& graphic, const QString& name, FitMode mode, int size, bool textTag,
                      const TProcessExtras& extras = {});

}  // namespace lumivast
