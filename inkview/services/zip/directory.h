// A read-only ZIP archive for the cover lookup: the end record, the
// central directory read into memory in one bounded read and checked whole,
// names looked up by comparing the records' raw names (nothing is allocated
// per entry, where libzip's open builds a whole entry for each), and
// entries read stored or deflated, their sizes and CRC-32 checked. It takes
// and refuses archives the way libzip's zip_open(path, ZIP_RDONLY) does
// wherever the difference could show: see directory.cpp. Internal to
// inkview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/descriptor.h"

namespace inkview::services::zip {

// What the central directory says of an entry; offsets and sizes are
// 64-bit on every platform.
struct Entry {
    std::uint64_t local_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
};

// The largest central directory read; a book's is a few hundred kilobytes.
inline constexpr std::uint64_t max_directory_bytes = std::uint64_t{32} << 20;

class Directory {
public:
    // The archive at path, or nothing when it cannot be read or libzip's
    // unchecked open would refuse it (or its directory is over the limit).
    static std::optional<Directory> open(const char *path);

    std::size_t count() const { return slots_.size(); }

    // The first entry whose name (as UTF-8, see names.h) is name; failing
    // that, the first whose name equals it when ASCII letters are folded
    // to one case. The same as zip_name_locate with 0, then ZIP_FL_NOCASE.
    std::optional<Entry> locate(std::string_view name) const;

    // The first name, in directory order, that ends in suffix when ASCII
    // letters are folded to one case.
    std::optional<std::string> first_name_ending(std::string_view suffix) const;

    // Every name in directory order, with its entry.
    void for_each(const std::function<void(std::string_view, const Entry &)> &visit) const;

    // The entry's bytes, when its declared size is at most limit, its
    // method is stored or deflated, it is not encrypted, and it reads to
    // exactly that size with the declared CRC-32.
    std::optional<std::string> read(const Entry &entry, std::uint64_t limit) const;

    // Where a record starts in the directory, filled in by the check of
    // every record that open() makes anyway: lookups then step from record
    // to record without reading each one's lengths first, and pass over
    // names of another length without reading them at all.
    struct Slot {
        std::uint32_t at;           // within max_directory_bytes
        std::uint16_t name_length;
        bool unicode_path;          // the name comes from a Unicode path field
    };

private:
    Directory(UniqueFd file, std::uint64_t file_size, std::vector<std::uint8_t> records, std::vector<Slot> slots)
        : file_(std::move(file)), file_size_(file_size), records_(std::move(records)), slots_(std::move(slots))
    {
    }

    UniqueFd file_;
    std::uint64_t file_size_;
    std::vector<std::uint8_t> records_; // the central directory as read
    std::vector<Slot> slots_;           // one for each record, in order
};

} // namespace inkview::services::zip
