// The fuzzers' programs under test read files by path: each input goes into
// one anonymous in-memory file for the whole run, handed over as
// /proc/self/fd/N, so that no file is left behind in a folder.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The path of a file holding exactly the input; empty when it cannot be had.
inline std::string input_path(const std::uint8_t *data, std::size_t size)
{
    static const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return {};
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) return {};
        done += static_cast<std::size_t>(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace fuzz
