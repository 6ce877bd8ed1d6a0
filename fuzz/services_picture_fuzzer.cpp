// Cover pictures of any format, decoded to gray and scaled to the cover box.
#include <cstdint>
#include <cstdlib>

#include "services/pictures/images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace services = inkview::services;
    const auto image = services::decode_picture({data, size}, 120, 160);
    if (!image) return 0;
    const auto scaled = services::scale_area_average(*image, services::fit_size(image->width, image->height, 120, 160));
    std::free(services::to_ibitmap(scaled));
    return 0;
}
