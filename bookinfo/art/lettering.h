// Sets the placeholder's words for the artwork generator: shaped by
// HarfBuzz in one pinned face and taken from FreeType as outlines, in the
// units of the 120 x 160 placeholder, so that the rasterizer draws them at
// any scale and a language needs only its words.
#pragma once

#include "pictures.h"
#include "helpers/result.h"

namespace art {

// The face the words are set in, from the Debian package beside it; the
// generator reads nothing else, so the artwork is the same on every
// machine that has the package.
struct PinnedFace {
    const char *path;
    const char *package;
};
inline constexpr PinnedFace lettering_face{"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"};

// The two lines, one above the other, centred on the placeholder's screen
// and as large as fits it; a failure when the face cannot be read or lacks
// a letter the words need (words the generator cannot set are refused,
// never drawn as empty boxes).
helpers::Result<Lettering> set_words(const char *first_line, const char *second_line,
                                     const PinnedFace &face = lettering_face);

} // namespace art
