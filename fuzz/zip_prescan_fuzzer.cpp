// The look at central directories against libzip itself: for every input
// the scan lets through and libzip opens, libzip holds no more entries
// than the scan walked, and the chain steps of libzip's own names (as
// zip_get_name gives them, code pages converted and Unicode path fields
// applied), counted in the scan's buckets, are no more than its estimate.
// A break of either aborts: names the scan reads otherwise than libzip
// could slip past its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zip.h>

#include "zip_prescan.h"

namespace {

std::uint64_t steps_of(zip_t *archive, zip_int64_t count)
{
    std::size_t buckets = 1;
    while (buckets * 2 <= static_cast<std::uint64_t>(count)) buckets *= 2;
    std::vector<std::uint32_t> chains(buckets, 0);
    std::uint64_t steps = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(name);
        steps += chains[zip_prescan::name_hash({bytes, std::strlen(name)}) & (buckets - 1)]++;
    }
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const zip_prescan::Report report = zip_prescan::scan({data, size});
    if (!report.allowed) return 0;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(data, size, 0, &error);
    zip_error_fini(&error);
    if (!source) return 0;
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    if (!archive) {
        zip_source_free(source);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > 0 && static_cast<std::uint64_t>(count) > report.entries) std::abort();
    if (count > 0 && steps_of(archive, count) > report.chain_steps) std::abort();
    zip_discard(archive);
    return 0;
}
