// The cover lookup's former libzip reads: see libzip_reference.h.
#include "libzip_reference.h"

#include <memory>

namespace libzip_reference {
namespace {

// Finds entries by name and reads them whole through libzip, with the open entry closed on every
// return path by this deleter.
struct FileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using File = std::unique_ptr<zip_file_t, FileClose>;

} // namespace

zip_int64_t locate(zip_t *archive, const std::string &name)
{
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    // An exact match wins even when an earlier entry differs from the name only in case.
    return index >= 0 ? index : zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
}

std::optional<std::string> read(zip_t *archive, zip_int64_t index, std::uint64_t limit)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The limit is checked before the buffer is allocated from the declared size.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > limit)
        return std::nullopt;
    const File file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) return std::nullopt;
    std::string data(static_cast<std::size_t>(stat.size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const zip_int64_t got = zip_fread(file.get(), data.data() + done, data.size() - done);
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    char extra;
    // An entry longer than declared gives 1 here and a bad checksum gives an error, so only a
    // clean end passes.
    if (zip_fread(file.get(), &extra, 1) != 0) return std::nullopt;
    return data;
}

} // namespace libzip_reference
