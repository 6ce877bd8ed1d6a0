// The BMP decoder's bytes: a file read through its descriptor, with a seek
// before each stretch it reads, or mapped; or bytes in memory, read as a
// file of their size would be.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "dib_picture.h"

namespace gray::dib {

bool Source::seek(std::uint64_t offset)
{
    if (in_memory()) {
        at_ = offset;
        return true;
    }
    return ::lseek64(fd_, static_cast<off64_t>(offset), SEEK_SET) >= 0;
}

std::int64_t Source::read(std::uint8_t *into, std::uint32_t size)
{
    if (in_memory()) {
        const std::span<const std::uint8_t> bytes = view(at_, size);
        if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
        at_ += bytes.size();
        return static_cast<std::int64_t>(bytes.size());
    }
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, into + done, size - done);
        if (got < 0) return done == 0 ? -1 : static_cast<std::int64_t>(done);
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::uint32_t Source::file_size() const
{
    if (in_memory()) return static_cast<std::uint32_t>(size_);
    struct stat64 status {};
    return ::fstat64(fd_, &status) == 0 ? static_cast<std::uint32_t>(status.st_size) : 0;
}

Source::Mapping::~Mapping()
{
    if (base_) ::munmap(base_, mapped_);
}

// The mapping starts at the page that holds offset; its pages are read in
// at once (MAP_POPULATE), so that the rows are not read a page fault at a
// time.
Source::Mapping Source::map(std::uint64_t offset, std::uint64_t length) const
{
    struct stat64 status {};
    if (in_memory() || ::fstat64(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (offset >= size || length == 0) return {};
    const std::uint64_t available = std::min(length, size - offset);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const std::uint64_t mapped = available + (offset - start);
    if (mapped > SIZE_MAX / 2) return {};
    void *base = ::mmap64(nullptr, static_cast<std::size_t>(mapped), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_,
                          static_cast<off64_t>(start));
    if (base == MAP_FAILED) return {};
    return {base, static_cast<std::size_t>(mapped), static_cast<std::size_t>(offset - start),
            static_cast<std::size_t>(available)};
}

} // namespace gray::dib
