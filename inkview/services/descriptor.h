// A file descriptor owned by a unique_ptr, for the device services.
// Internal to inkview.
#pragma once

#include <cerrno>
#include <cstddef>
#include <memory>

#include <unistd.h>

namespace inkview::services {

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

struct DescriptorClose {
    using pointer = Descriptor;
    void operator()(Descriptor fd) const { ::close(fd.get()); }
};
using UniqueFd = std::unique_ptr<Descriptor, DescriptorClose>;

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

} // namespace inkview::services
