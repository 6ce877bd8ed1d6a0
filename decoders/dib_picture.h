// What the parts of the BMP decoder share: where the bytes come from (an
// open file read through its descriptor, or bytes in memory, which read as
// a file of their size would), the decode's context (messages, the file's
// name, whether every pixel came from data), the header fields read and the
// colour table's grays. Internal: not installed.
#pragma once

#include <unistd.h>

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "helpers/owners_tiff.h"
#include "messages_tiff.h"

namespace gray::dib {

// White: the paper colour of the device, for every pixel without data.
inline constexpr std::uint8_t unreached_gray = 255;

// Working buffers come from libtiff's allocator.
using WorkBuffer = owned::TiffBuffer<std::uint8_t[]>;

inline WorkBuffer allocate_work(std::uint32_t size)
{
    if (size == 0) return nullptr;
    return WorkBuffer(static_cast<std::uint8_t *>(_TIFFmalloc(static_cast<tmsize_t>(size))));
}

class Source {
public:
    explicit Source(int fd) : fd_(fd) {}
    Source(const std::uint8_t *data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    bool in_memory() const { return fd_ < 0; }

    // Moves to offset; false when the system refuses.
    bool seek(std::uint64_t offset);

    // Reads up to size bytes from the current position. Returns the count
    // read (short only at the end of the file), or -1 when the first read
    // fails. The count can pass 2^31, beyond a 32-bit long.
    std::int64_t read(std::uint8_t *into, std::uint32_t size);

    std::int64_t read_at(std::uint64_t offset, std::uint8_t *into, std::uint32_t size)
    {
        if (!seek(offset)) return -1;
        return read(into, size);
    }

    // The file's size as the header keeps sizes, in 32 bits; 0 when unknown.
    std::uint32_t file_size() const;

    // A file: up to length bytes from offset on, mapped, read only (short at
    // the end of the file); empty when the file cannot be mapped (not a
    // regular file, too large for the address space) or has no bytes there.
    class Mapping;
    Mapping map(std::uint64_t offset, std::uint64_t length) const;

    // In memory: the bytes from offset on, at most length of them.
    std::span<const std::uint8_t> view(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset >= size_) return {};
        const std::uint64_t left = size_ - offset;
        return {data_ + offset, static_cast<std::size_t>(length < left ? length : left)};
    }

private:
    int fd_ = -1;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t at_ = 0;
};

class Source::Mapping {
public:
    Mapping() = default;
    Mapping(void *base, std::size_t mapped, std::size_t skip, std::size_t length)
        : base_(base), mapped_(mapped), skip_(skip), length_(length)
    {
    }
    Mapping(Mapping &&other) noexcept { swap(other); }
    Mapping &operator=(Mapping &&other) noexcept
    {
        swap(other);
        return *this;
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping();

    std::span<const std::uint8_t> bytes() const
    {
        if (!base_) return {};
        return {static_cast<const std::uint8_t *>(base_) + skip_, length_};
    }

private:
    void swap(Mapping &other) noexcept
    {
        std::swap(base_, other.base_), std::swap(mapped_, other.mapped_);
        std::swap(skip_, other.skip_), std::swap(length_, other.length_);
    }
    void *base_ = nullptr;
    std::size_t mapped_ = 0, skip_ = 0, length_ = 0;
};

// One decode: where the bytes come from, where messages go and the name
// they give the file, and whether every pixel came from the file's data.
struct Context {
    Source source;
    gray::Messages messages;
    const char *name;
    bool whole = true;

    template <typename... Arguments> void error(const char *format, Arguments... arguments)
    {
        messages.tiff_error(name, format, arguments...);
    }
};

enum class HeaderForm { os2_v1, os2_v2, windows };

struct BmpHeader {
    std::uint32_t data_offset = 0;
    std::uint32_t file_size = 0;
    std::uint32_t info_size = 0;
    HeaderForm form = HeaderForm::windows;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;

    std::uint32_t rows() const
    {
        const std::int64_t h = height;
        return static_cast<std::uint32_t>(h < 0 ? -h : h);
    }
    bool bottom_up() const { return height > 0; }
    std::uint32_t entry_size() const { return form == HeaderForm::windows ? 4 : 3; }
};

// Gray of each colour index; indices without a table entry stay white.
using GrayTable = std::array<std::uint8_t, 256>;

} // namespace gray::dib
