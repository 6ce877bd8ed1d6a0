// Whole EPUB containers through the cover search: the archive as libzip
// opens it, the container and package documents, hrefs and the picture,
// then the scaling into the cover box.
#include <cstdint>
#include <cstdlib>

#include <zip.h>

#include "services/covers.h"

namespace services = inkview::services;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(data, size, 0, &error);
    zip_error_fini(&error);
    if (!source) return 0;
    // The archive owns the source once open; a failed open leaves it ours.
    const owned::ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, nullptr));
    if (!archive) {
        zip_source_free(source);
        return 0;
    }
    const services::Size box{120, 160};
    const auto image = services::find_cover(archive.get(), box, services::Deadline(services::cover_lookup_time), {});
    if (!image) return 0;
    std::free(services::to_ibitmap(
        services::scale_area_average(*image, services::fit_size(image->width, image->height, box.width, box.height))));
    return 0;
}
