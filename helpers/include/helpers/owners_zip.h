// Owners for libzip's resources: an archive and a file read from it. For
// code that links libzip.
#pragma once

#include <memory>

#include <zip.h>

namespace owned {

// zip_close writes what was changed; an archive opened only for reading
// has nothing to write and is simply freed. Should zip_close still fail,
// the handle is discarded, so that it never stays open.
struct ZipArchiveClose {
    void operator()(zip_t *archive) const noexcept
    {
        if (zip_close(archive) != 0) zip_discard(archive);
    }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveClose>;

struct ZipFileClose {
    void operator()(zip_file_t *file) const noexcept { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

} // namespace owned
