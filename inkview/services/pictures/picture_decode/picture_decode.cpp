// inkview-picture-decode BOX_WIDTH BOX_HEIGHT: decodes the JPEG, PNG, GIF,
// BMP or TIFF picture on its standard input to gray as the library would
// in its own process (decode_raster: a JPEG shrunk while decoded towards
// the box it will be shown in), and writes the answer that
// services/pictures/svg_render.h describes on its standard output: the
// picture, or why there is none. The library has set the limits on this
// process's time and memory before starting it, and kills it when the
// cover lookup's time is over; each library it calls is told its own
// budget as well (jpeg.cpp, png.cpp, the decoders' pixel budget), so that
// an ordinary refusal is quick and said.
#include <string>

#include "services/pictures/helper_answer.h"
#include "services/pictures/images.h"
#include "services/pictures/svg_render.h"

namespace {

namespace services = inkview::services;

int answer(int argc, char **argv)
{
    const auto box = services::box_of(argc, argv);
    if (!box) return services::svg_bad_call;
    const auto picture = services::read_picture();
    if (!picture || picture->empty()) return services::svg_not_rendered;
    const auto image = services::decode_raster(*picture, box->width, box->height);
    if (!image) {
        // The common reason goes unsaid: the library gives it to a helper
        // that says nothing.
        if (image.reason() != services::no_decodable_picture) services::write_failure(image.reason());
        return services::svg_not_rendered;
    }
    return services::write_answer({image->width, image->height}, image->pixels) ? 0 : services::svg_not_rendered;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return answer(argc, argv);
    } catch (...) {
        // Out of memory under the library's limit, most likely.
        return services::svg_not_rendered;
    }
}
