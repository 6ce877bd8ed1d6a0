// Writes the generated artwork source: each prebuilt picture as a depth-2
// ibitmap record in constant data, the table of prebuilt screens, the
// names of the 600 x 800 set and the placeholder's words as outlines.
#pragma once

#include <string>
#include <vector>

#include "artwork_sets.h"
#include "helpers/result.h"

namespace art {

helpers::Result<void> write_source(const std::string &path, const std::vector<ScreenSet> &sets,
                                   const std::vector<Lettering> &words);

} // namespace art
