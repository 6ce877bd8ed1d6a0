// The fit of a picture into its box, kept apart from the decoders so that
// the SVG rendering helper can compile it without them.
#include "services/pictures/fit.h"

#include <algorithm>
#include <cstdint>

namespace inkview::services {

Size fit_size(std::size_t width, std::size_t height, std::size_t box_width, std::size_t box_height)
{
    const std::uint64_t w = width, h = height, bw = box_width, bh = box_height;
    if (w == 0 || h == 0 || bw == 0 || bh == 0) return {0, 0};
    if (w * bh >= h * bw) {
        const std::uint64_t scaled = (h * bw + w / 2) / w;
        return {box_width, static_cast<std::size_t>(std::clamp<std::uint64_t>(scaled, 1, bh))};
    }
    const std::uint64_t scaled = (w * bh + h / 2) / h;
    return {static_cast<std::size_t>(std::clamp<std::uint64_t>(scaled, 1, bw)), box_height};
}

} // namespace inkview::services
