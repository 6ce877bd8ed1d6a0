// Byte-level ZIP archives for tests: see raw_zip.h.
#include "raw_zip.h"

#include <stdexcept>

#include <zlib.h>

namespace raw_zip {
namespace {

// Builds ZIP archives field by field, so that a test can make any header disagree with the data.
// build writes the prefix, then each entry's local header and data, while it collects the central
// directory in a second string that follows the last entry. The optional Zip64 records and the end
// record close the archive. Where an override is set it is written in place of the computed value,
// and the put helpers append numbers low byte first.
void put16(std::string &out, std::uint64_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string &out, std::uint64_t value)
{
    // Low half first: 0x01020304 comes out as the bytes 04 03 02 01.
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::string &out, std::uint64_t value)
{
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}

std::uint32_t crc_of(std::string_view data)
{
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.data()), data.size()));
}

std::uint32_t get32(const std::string &zip, std::size_t at)
{
    std::uint32_t value = 0;
    // Starts at the highest byte, so 10 02 00 00 reads as 0x210, or 528. at() throws when the
    // field runs past the end.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(zip.at(at + static_cast<std::size_t>(i)));
    return value;
}

std::size_t end_record(const std::string &zip)
{
    // Takes the last occurrence, so a comment or trailing bytes containing the signature would be
    // found instead of the real record.
    const std::size_t at = zip.rfind(std::string("PK\x05\x06", 4));
    if (at == std::string::npos) throw std::runtime_error("raw_zip: no end record");
    return at;
}

} // namespace

std::string deflate_raw(std::string_view data)
{
    z_stream stream{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, which
    // is what ZIP method 8 stores.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("raw_zip: deflateInit2");
    // A buffer of deflateBound bytes lets a single Z_FINISH call complete the stream; it is cut to
    // the real length below.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Runs before the status is tested, so the stream's memory is released on failure as well.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("raw_zip: deflate");
    return out;
}

std::string extra_field(std::uint16_t id, std::string_view data)
{
    // The id and length take 4 bytes, so 3 bytes of data make a field of 7.
    std::string out;
    put16(out, id);
    put16(out, data.size());
    out += data;
    return out;
}

std::string unicode_path_field(std::string_view raw_name, std::string_view utf8_name, std::uint8_t version)
{
    std::string data(1, static_cast<char>(version));
    // The checksum covers the name as stored in the header, which lets a reader tell whether the
    // field still belongs to that name.
    put32(data, crc_of(raw_name));
    data += utf8_name;
    return extra_field(0x7075, data);
}

std::string build(const Archive &archive)
{
    std::string out = archive.prefix;
    std::string directory;
    for (const Entry &entry : archive.entries) {
        // Ready-made compressed bytes win; otherwise only method 8 is deflated, and with any other
        // method number the data goes in as it is.
        const std::string compressed =
            entry.compressed ? *entry.compressed : entry.method == 8 ? deflate_raw(entry.data) : entry.data;
        // The CRC is taken over the uncompressed data, even when compressed bytes were supplied.
        const std::uint32_t crc = entry.crc ? *entry.crc : crc_of(entry.data);
        const std::uint64_t size = entry.declared_size ? *entry.declared_size : entry.data.size();
        const std::uint64_t packed = entry.declared_compressed ? *entry.declared_compressed : compressed.size();
        // Must be taken before the local header is appended. The prefix counts, so after a 10 byte
        // prefix the first entry lies at 10.
        const std::uint64_t offset = entry.local_offset ? *entry.local_offset : out.size();
        // put32 would silently drop the high bits. Overrides are checked too, so an oversized
        // declared value needs zip64 set.
        if (!entry.zip64 && (size > 0xFFFFFFFF || packed > 0xFFFFFFFF || offset > 0xFFFFFFFF))
            throw std::runtime_error("raw_zip: a size or offset needs zip64 for " + entry.name);
        // Local header: signature, version, flags, method, time, date, CRC,
        // sizes (32-bit here: Zip64 local fields are not read back), name
        // and extra lengths.
        // What both headers say from the version needed to the name's length.
        const auto put_common = [&](std::string &to) {
            put16(to, entry.zip64 ? 45 : 20);
            put16(to, entry.flags);
            put16(to, entry.method);
            put16(to, 0);
            put16(to, 0x21);
            put32(to, crc);
            // All ones tells the reader to take the value from the Zip64 extra field. The header
            // puts the packed size first, while the extra field below starts with the full size.
            put32(to, entry.zip64 ? 0xFFFFFFFF : packed);
            put32(to, entry.zip64 ? 0xFFFFFFFF : size);
            put16(to, entry.name.size());
        };
        out += entry.broken_local_signature ? std::string("PK\x03\x09", 4) : std::string("PK\x03\x04", 4);
        put_common(out);
        put16(out, entry.local_extra.size());
        out += entry.name + entry.local_extra + compressed;

        std::string extra;
        // A reader takes these values in this fixed order. The three make 24 bytes, 28 with the
        // field's header, and the caller's own extra data follows them.
        if (entry.zip64) {
            std::string wide;
            put64(wide, size);
            put64(wide, packed);
            put64(wide, offset);
            extra = extra_field(0x0001, wide);
        }
        extra += entry.central_extra;
        directory += std::string("PK\x01\x02", 4);
        put16(directory, entry.zip64 ? 45 : 20); // version made by
        put_common(directory);
        put16(directory, extra.size());
        put16(directory, entry.comment.size());
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, entry.zip64 ? 0xFFFFFFFF : offset);
        directory += entry.name + extra + entry.comment;
    }
    const std::uint64_t directory_at = out.size();
    out += directory;
    const std::uint64_t count = archive.entries.size();
    if (archive.zip64_end) {
        const std::uint64_t record_at = out.size();
        out += archive.zip64_signature ? std::string() : std::string("PK\x06\x06", 4);
        if (archive.zip64_signature) put32(out, *archive.zip64_signature);
        // Two 16-bit, two 32-bit and four 64-bit fields follow: 4 + 8 + 32 = 44.
        put64(out, 44); // the record's size after this field
        put16(out, 45);
        put16(out, 45);
        put32(out, archive.zip64_disk);
        put32(out, archive.zip64_disk);
        put64(out, archive.zip64_count ? *archive.zip64_count : count);
        put64(out, archive.zip64_count ? *archive.zip64_count : count);
        put64(out, archive.zip64_size ? *archive.zip64_size : directory.size());
        put64(out, archive.zip64_offset ? *archive.zip64_offset : directory_at);
        out += std::string("PK\x06\x07", 4);
        put32(out, 0);
        // The sum is signed so that a negative shift can point the locator ahead of the record; a
        // shift of 0 points exactly at it.
        put64(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(record_at) + archive.zip64_locator_shift));
        put32(out, 1);
    }
    out += std::string("PK\x05\x06", 4);
    put16(out, archive.disk.value_or(0));
    put16(out, archive.directory_disk.value_or(0));
    // With Zip64 end records the counts, size and offset here become all ones, which sends the
    // reader to the wide record. An explicit override still wins over that marker.
    put16(out, archive.count_here.value_or(archive.zip64_end ? 0xFFFF : count));
    put16(out, archive.count_total.value_or(archive.zip64_end ? 0xFFFF : count));
    put32(out, archive.directory_size.value_or(archive.zip64_end ? 0xFFFFFFFF : directory.size()));
    put32(out, archive.directory_offset.value_or(archive.zip64_end ? 0xFFFFFFFF : directory_at));
    // The length may be overridden separately from the comment, whose real bytes are written in
    // full either way.
    put16(out, archive.comment_length.value_or(archive.comment.size()));
    return out + archive.comment + archive.trailing;
}

std::uint32_t directory_offset_of(const std::string &zip)
{
    // The signature takes 4 bytes, four 16-bit fields 8 more and the directory size another 4,
    // which puts the offset at 16 and the size at 12.
    return get32(zip, end_record(zip) + 16);
}

std::uint32_t directory_size_of(const std::string &zip)
{
    return get32(zip, end_record(zip) + 12);
}

} // namespace raw_zip
