// Whole EPUB containers through the cover search: the archive, the
// container and package documents, hrefs and the picture.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input_file.h"
#include "services/services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::input_path(data, size);
    if (path.empty()) return 0;
    std::free(inkview::services::book_cover(path.c_str(), 120, 160));
    return 0;
}
