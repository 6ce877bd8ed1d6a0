// ZIP archives written byte by byte, for tests that need what libzip will
// not write: lying sizes and CRCs, broken signatures, odd names and extra
// fields, Zip64 records, hidden end records. Every field that a test may
// want wrong can be overridden; the rest is computed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raw_zip {

struct Entry {
    std::string name;              // raw bytes, as stored
    std::string data;              // the uncompressed bytes
    std::uint16_t method = 8;      // 8: deflated here; any other: data stored as it is
    std::uint16_t flags = 0;
    std::optional<std::string> compressed;        // instead of the computed bytes
    std::optional<std::uint32_t> crc;             // instead of data's CRC-32
    std::optional<std::uint64_t> declared_size;   // instead of data's size
    std::optional<std::uint64_t> declared_compressed;
    std::optional<std::uint64_t> local_offset;    // instead of the real one
    std::string central_extra;     // after any Zip64 field
    std::string local_extra;
    std::string comment;
    bool zip64 = false;            // sizes and offset in a Zip64 extra field
    bool broken_local_signature = false;
};

struct Archive {
    std::vector<Entry> entries;
    std::string prefix;            // before the first entry (offsets count it)
    std::string comment;
    std::string trailing;          // after the comment
    bool zip64_end = false;        // Zip64 end record and locator; 16/32-bit fields at their maximum
    std::optional<std::uint16_t> disk, directory_disk, count_here, count_total, comment_length;
    std::optional<std::uint32_t> directory_size, directory_offset;
    std::optional<std::uint64_t> zip64_count, zip64_size, zip64_offset;
    std::optional<std::uint32_t> zip64_signature;
    std::uint32_t zip64_disk = 0;  // the Zip64 end record's disk numbers
    std::int64_t zip64_locator_shift = 0; // added to the locator's record offset
};

std::string build(const Archive &archive);

// Raw deflate (no zlib header), as ZIP stores it.
std::string deflate_raw(std::string_view data);

// An Info-ZIP Unicode path extra field for a raw name.
std::string unicode_path_field(std::string_view raw_name, std::string_view utf8_name, std::uint8_t version = 1);

// An extra field of the id holding data.
std::string extra_field(std::uint16_t id, std::string_view data);

// The end record and directory place of a whole archive, for tests that
// splice archives.
std::uint32_t directory_offset_of(const std::string &zip);
std::uint32_t directory_size_of(const std::string &zip);

} // namespace raw_zip
