// Owners for the C library's resources: blocks from malloc, FILE streams
// and file descriptors, each a std::unique_ptr with its deleter, so that
// every path releases what it holds exactly once; and a write to a
// descriptor that finishes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace owned {

struct FreeBlock {
    void operator()(void *block) const noexcept { std::free(block); }
};
// A block from malloc (or a C library that hands out malloc'd memory), for
// one object or, as Malloced<T[]>, an array.
template <class T> using Malloced = std::unique_ptr<T, FreeBlock>;

struct CloseFile {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A file descriptor as a unique_ptr "pointer": -1 is null.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    explicit Descriptor(int fd) : fd_(fd) {}
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    friend bool operator==(Descriptor a, Descriptor b) { return a.fd_ == b.fd_; }
    friend bool operator==(Descriptor a, std::nullptr_t) { return a.fd_ < 0; }

private:
    int fd_ = -1;
};

struct CloseDescriptor {
    using pointer = Descriptor;
    void operator()(Descriptor fd) const noexcept { ::close(fd.get()); }
};
// Made from an int: owned::Fd fd{owned::Descriptor(::open(...))}.
using Fd = std::unique_ptr<Descriptor, CloseDescriptor>;

// Writes all size bytes to fd, again after an interrupted call; false when
// the system takes no more.
inline bool write_all(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace owned
