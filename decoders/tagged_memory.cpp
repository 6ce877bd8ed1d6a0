// Bytes in memory as libtiff's client procedures see a file: read, seek
// and map, never written. The mapping is the bytes where they lie, so that
// libtiff reads strips in place.
#include "tagged_memory.h"

#include <cstdint>
#include <cstring>

namespace gray::tagged {
namespace {

MemoryBytes &file_of(thandle_t handle) { return *static_cast<MemoryBytes *>(handle); }

tmsize_t read_proc(thandle_t handle, void *into, tmsize_t size)
{
    MemoryBytes &file = file_of(handle);
    if (size <= 0 || file.at >= file.size) return 0;
    const std::uint64_t left = file.size - file.at;
    const auto count = static_cast<std::uint64_t>(size) < left ? static_cast<std::uint64_t>(size) : left;
    std::memcpy(into, file.data + file.at, static_cast<std::size_t>(count));
    file.at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t, void *, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    MemoryBytes &file = file_of(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.at;
    else if (whence == SEEK_END)
        base = file.size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // libtiff passes offsets as unsigned; a step back wraps round.
    const std::uint64_t place = base + offset;
    if (whence != SEEK_SET && static_cast<std::int64_t>(offset) < 0 && place > base) return static_cast<toff_t>(-1);
    if (place > (std::uint64_t{1} << 62)) return static_cast<toff_t>(-1);
    file.at = place;
    return place;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return file_of(handle).size; }

int map_proc(thandle_t handle, void **base, toff_t *size)
{
    MemoryBytes &file = file_of(handle);
    if (!file.data) return 0;
    // libtiff only reads a mapping of a file opened for reading.
    *base = const_cast<std::uint8_t *>(file.data);
    *size = file.size;
    return 1;
}

void unmap_proc(thandle_t, void *, toff_t) {}

} // namespace

bool tiff_signature(const std::uint8_t *data, std::size_t size)
{
    if (!data || size < 4) return false;
    const bool little = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return little || big;
}

TIFF *open_bytes(MemoryBytes &bytes, const char *name, TIFFOpenOptions *options)
{
    return TIFFClientOpenExt(name ? name : "", "r", &bytes, read_proc, write_proc, seek_proc, close_proc, size_proc,
                             map_proc, unmap_proc, options);
}

} // namespace gray::tagged
