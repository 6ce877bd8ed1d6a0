// The ZIP records that the archive reader reads: their signatures, fixed
// sizes and field places, little-endian reads of them, and the extra
// fields that follow a name. Internal to inkview.
//
// The end of an archive:
//   [central directory: one 46-byte record + name + extra + comment per entry]
//   [Zip64 end record, 56 bytes and more]   only in Zip64 archives
//   [Zip64 locator, 20 bytes]               only in Zip64 archives
//   [end record, 22 bytes] [archive comment, up to 65,535 bytes]
// Extra fields are (id: 2 bytes, length: 2 bytes, data: length bytes), back
// to back, filling the extra area exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace inkview::services::zip {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint32_t local_signature = 0x04034b50;     // "PK\3\4"
inline constexpr std::uint32_t central_signature = 0x02014b50;   // "PK\1\2"
inline constexpr std::uint32_t end_signature = 0x06054b50;       // "PK\5\6"
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50; // "PK\6\6"
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50; // "PK\6\7"

inline constexpr std::size_t local_size = 30;
inline constexpr std::size_t central_size = 46;
inline constexpr std::size_t end_size = 22;
inline constexpr std::size_t zip64_end_size = 56;
inline constexpr std::size_t zip64_locator_size = 20;
inline constexpr std::size_t max_comment = 0xFFFF;

inline constexpr std::uint16_t zip64_field = 0x0001;
inline constexpr std::uint16_t unicode_path_field = 0x7075;
inline constexpr std::uint16_t aes_field = 0x9901;

inline constexpr std::uint16_t flag_encrypted = 1u << 0;
inline constexpr std::uint16_t flag_strong_encryption = 1u << 6;
inline constexpr std::uint16_t flag_utf8 = 1u << 11;

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;
inline constexpr std::uint16_t method_aes = 99;

// Callers check at + width <= bytes.size() first.
inline std::uint16_t le16(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t le32(Bytes bytes, std::size_t at)
{
    return std::uint32_t{le16(bytes, at)} | std::uint32_t{le16(bytes, at + 2)} << 16;
}

inline std::uint64_t le64(Bytes bytes, std::size_t at)
{
    return std::uint64_t{le32(bytes, at)} | std::uint64_t{le32(bytes, at + 4)} << 32;
}

// True when the extra area is whole fields, back to back, to its end.
inline bool extra_well_formed(Bytes extra)
{
    std::size_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4) return false;
        const std::size_t length = le16(extra, at + 2);
        if (extra.size() - at - 4 < length) return false;
        at += 4 + length;
    }
    return true;
}

// The data of the first field with the id, in a well-formed extra area.
inline std::optional<Bytes> extra_field(Bytes extra, std::uint16_t id)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t length = le16(extra, at + 2);
        if (extra.size() - at - 4 < length) return std::nullopt;
        if (le16(extra, at) == id) return extra.subspan(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

} // namespace inkview::services::zip
