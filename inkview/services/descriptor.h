// A file descriptor owned by a unique_ptr, for the device services.
// Internal to inkview.
#pragma once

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

} // namespace inkview::services
