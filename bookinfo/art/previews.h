// PNG previews of the generated artwork, to look at: each picture as
// drawn and four times larger, and for each prebuilt screen a mock page
// of the frame and the vignettes where the page puts them.
#pragma once

#include <string>
#include <vector>

#include "artwork_sets.h"
#include "helpers/result.h"

namespace art {

helpers::Result<void> write_previews(const std::string &folder, const std::vector<ScreenSet> &sets);

} // namespace art
