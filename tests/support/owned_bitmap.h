// A bitmap as the decoders and the device library hand it out, one malloc
// block, freed when its owner goes.
#pragma once

#include <cstdlib>
#include <memory>

struct ibitmap;

namespace fixtures {

struct FreeBitmap {
    void operator()(ibitmap *bitmap) const noexcept { std::free(bitmap); }
};
using OwnedBitmap = std::unique_ptr<ibitmap, FreeBitmap>;

} // namespace fixtures
