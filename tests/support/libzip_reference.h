// How the cover lookup read archives through libzip before it had its own
// reader: the reference that reader is compared with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <zip.h>

namespace libzip_reference {

struct ArchiveDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
// An archive libzip opened, discarded (nothing written back) when it goes.
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// zip_name_locate exactly, then with ZIP_FL_NOCASE; -1 when neither finds it.
zip_int64_t locate(zip_t *archive, const std::string &name);

// The entry's bytes when its declared size is within limit, it gives
// exactly that many bytes, and libzip reports nothing wrong on reading
// one byte more.
std::optional<std::string> read(zip_t *archive, zip_int64_t index, std::uint64_t limit);

} // namespace libzip_reference
