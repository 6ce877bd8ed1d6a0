// A bitmap as the decoders and the device library hand it out, one malloc
// block, freed when its owner goes.
#pragma once

#include "helpers/owners.h"

struct ibitmap;

namespace fixtures {

using OwnedBitmap = owned::Malloced<ibitmap>;

} // namespace fixtures
