// Owners for libtiff's resources: an open picture, a buffer from
// _TIFFmalloc and a set of open options. For code that links libtiff.
#pragma once

#include <memory>

#include <tiffio.h>

namespace owned {

struct CloseTiff {
    void operator()(TIFF *tiff) const noexcept { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, CloseTiff>;

struct TiffFree {
    void operator()(void *buffer) const noexcept { _TIFFfree(buffer); }
};
// A working buffer from _TIFFmalloc, as TiffBuffer<T[]> for an array.
template <class T> using TiffBuffer = std::unique_ptr<T, TiffFree>;

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions *options) const noexcept { TIFFOpenOptionsFree(options); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

} // namespace owned
