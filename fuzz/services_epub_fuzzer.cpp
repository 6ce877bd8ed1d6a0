// Whole EPUB containers through the cover search: the archive, the
// container and package documents, hrefs and the picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "services/services.h"

namespace {

struct FileClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// libzip opens archives by path: one scratch file for the whole run.
const std::string &scratch_path()
{
    static const std::string path = "/tmp/services-epub-fuzz-" + std::to_string(getpid()) + ".epub";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        const std::unique_ptr<std::FILE, FileClose> file(std::fopen(scratch_path().c_str(), "wb"));
        if (!file) return 0;
        std::fwrite(data, 1, size, file.get());
    }
    std::free(inkview::services::book_cover(scratch_path().c_str(), 120, 160));
    return 0;
}
