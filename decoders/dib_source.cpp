// The BMP decoder's bytes: a file read through its descriptor, with a seek
// before each stretch it reads, or bytes in memory, read as a file of their
// size would be.
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace gray::dib
