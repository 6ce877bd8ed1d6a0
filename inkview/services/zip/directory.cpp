// The archive reader of directory.h. What it takes and refuses was found by
// trying libzip 1.7's unchecked open and reads on hand-made archives; the
// cover lookup used libzip before, and a book must keep or lack its cover
// as it did. In short:
//
// End record: searched for in the last 65,558 bytes (22 + 65,536: libzip
// looks no further back), from the first of them onwards; the first
// signature whose record leads to a sound central directory wins, so that
// an end record hidden in the comment of a sound archive is passed over,
// and one in the comment of a broken archive serves. A record is sound
// when its comment fits in the file (bytes after it are allowed), both its
// disk numbers are 0 (multi-disk archives are refused), its two entry
// counts agree, and its directory lies before it. A Zip64 locator just
// before the end record (whatever the record's fields say) must lead to a
// Zip64 end record, whose counts, size and offset then count.
//
// Central directory: exactly the announced number of records, filling the
// announced size exactly; every record with its signature, its name, extra
// and comment inside the directory, its extra area whole fields. A 32-bit
// size or offset of 0xFFFFFFFF is taken from the Zip64 extra field, which
// must hold it. A record flagged UTF-8 must have a UTF-8 name and comment
// (names.h); method 99 (AES) needs its 0x9901 field. Any of these broken
// refuses the whole archive, as libzip does. Duplicate names are allowed:
// lookups give the first.
//
// Entries: whose local header's name and extra lengths place the data,
// which must start inside the file. Stored data must be as long as
// declared and all there. Deflated data, read no further than the file
// goes, must inflate to exactly the declared size; it may end there
// without the stream's last block, or be followed by unused bytes, as
// libzip allows. The CRC-32 must match. Encrypted entries and other
// methods are not read.
//
// Where this reader refuses what libzip takes, on purpose:
//  - a local header without its signature (libzip takes the lengths of
//    whatever it finds there);
//  - bzip2 entries, which libzip inflates (no book uses them);
//  - a Zip64 end record whose disk numbers are not 0 (libzip does not look
//    at them), or whose counts, size or offset disagree with the plain end
//    record's where those are not at their maximum;
//  - a central directory over max_directory_bytes, and archives whose tail
//    holds end records naming more than max_directory_loads different
//    directories that fail;
//  - a deflated entry declared larger than deflate can make of its
//    compressed size (libzip would fail on reading it anyway).
// And as the lookup did with libzip, an entry that gives more or fewer
// bytes than declared is not read, though libzip reports no error for it.
#include "services/zip/directory.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "services/zip/format.h"
#include "services/zip/names.h"

namespace inkview::services::zip {
namespace {

constexpr std::size_t tail_window = end_size + 65536;
// Each end record signature in the tail may name another directory; past
// this many different ones read, the archive is refused.
constexpr int max_directory_loads = 4;
constexpr std::size_t inflate_chunk = 64 * 1024;
// Deflate gives at most 258 bytes for a match of one or two bits: no
// stream inflates to more than about 1032 times its size. A declared size
// past that is a lie, refused before anything is allocated.
constexpr std::uint64_t max_inflate_ratio = 1040;

bool read_at(int fd, std::uint64_t offset, std::uint8_t *out, std::size_t size)
{
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got = ::pread(fd, out, std::min<std::size_t>(size, 1u << 30), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

Bytes view(const std::vector<std::uint8_t> &bytes)
{
    return {bytes.data(), bytes.size()};
}

struct Record {
    Entry entry;
    Bytes name;
    Bytes extra;
};

// Takes the Zip64 values of the fields that are at their 32-bit maximum,
// in the order the format stores them.
bool widen(Entry &entry, std::uint32_t size, std::uint32_t compressed, std::uint32_t offset, Bytes extra)
{
    constexpr std::uint32_t full = 0xFFFFFFFF;
    if (size != full && compressed != full && offset != full) return true;
    const auto field = extra_field(extra, zip64_field);
    std::size_t at = 0;
    auto take = [&](std::uint64_t &value) {
        if (!field || field->size() - at < 8) return false;
        value = le64(*field, at);
        at += 8;
        return true;
    };
    return (size != full || take(entry.size)) && (compressed != full || take(entry.compressed_size)) &&
           (offset != full || take(entry.local_offset));
}

// The central record at `at`, or nothing when it breaks a rule above.
std::optional<Record> parse_record(Bytes records, std::size_t at)
{
    if (records.size() - at < central_size || le32(records, at) != central_signature) return std::nullopt;
    const std::uint16_t flags = le16(records, at + 8);
    const std::size_t name_length = le16(records, at + 28), extra_length = le16(records, at + 30),
                      comment_length = le16(records, at + 32);
    const std::size_t length = central_size + name_length + extra_length + comment_length;
    if (records.size() - at < length) return std::nullopt;
    Record record;
    record.name = records.subspan(at + central_size, name_length);
    record.extra = records.subspan(at + central_size + name_length, extra_length);
    const Bytes comment = records.subspan(at + central_size + name_length + extra_length, comment_length);
    if (!extra_well_formed(record.extra)) return std::nullopt;
    if ((flags & flag_utf8) && (!is_lenient_utf8(record.name, true) || !is_lenient_utf8(comment, true)))
        return std::nullopt;
    Entry &entry = record.entry;
    entry.method = le16(records, at + 10);
    entry.crc = le32(records, at + 16);
    entry.compressed_size = le32(records, at + 20);
    entry.size = le32(records, at + 24);
    entry.local_offset = le32(records, at + 42);
    if (!widen(entry, le32(records, at + 24), le32(records, at + 20), le32(records, at + 42), record.extra))
        return std::nullopt;
    if (entry.method == method_aes && !extra_field(record.extra, aes_field)) return std::nullopt;
    entry.encrypted = (flags & (flag_encrypted | flag_strong_encryption)) != 0 || entry.method == method_aes;
    return record;
}

// Where the record after the one at `at` starts, when the one at `at`
// keeps the rules: the checks of parse_record without building its result,
// for open(), which checks every record.
std::optional<std::size_t> next_sound_record(Bytes records, std::size_t at)
{
    if (records.size() - at < central_size || le32(records, at) != central_signature) return std::nullopt;
    const std::size_t name_length = le16(records, at + 28), extra_length = le16(records, at + 30),
                      comment_length = le16(records, at + 32);
    const std::size_t length = central_size + name_length + extra_length + comment_length;
    if (records.size() - at < length) return std::nullopt;
    const std::uint16_t flags = le16(records, at + 8), method = le16(records, at + 10);
    const bool plain = (flags & flag_utf8) == 0 && extra_length == 0 && method != method_aes &&
                       le32(records, at + 20) != 0xFFFFFFFF && le32(records, at + 24) != 0xFFFFFFFF &&
                       le32(records, at + 42) != 0xFFFFFFFF;
    if (plain) return at + length; // nothing more to check
    if (!parse_record(records, at)) return std::nullopt;
    return at + length;
}

using Slot = Directory::Slot;

// Exactly count sound records, filling the directory; slots says where
// each starts.
bool sound_directory(Bytes records, std::size_t count, std::vector<Slot> &slots)
{
    static_assert(max_directory_bytes <= 0xFFFFFFFF, "record places are 32-bit");
    slots.clear();
    slots.reserve(count);
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const auto next = next_sound_record(records, at);
        if (!next) return false;
        const std::uint16_t name_length = le16(records, at + 28), extra_length = le16(records, at + 30);
        const Bytes extra = records.subspan(at + central_size + name_length, extra_length);
        slots.push_back({static_cast<std::uint32_t>(at), name_length,
                         extra_length > 0 && extra_field(extra, unicode_path_field).has_value()});
        at = *next;
    }
    return at == records.size();
}

struct Place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    friend bool operator==(const Place &, const Place &) = default;
};

// The Zip64 end record that the locator before the end record at `end`
// names, when there is a locator; nothing when there is none.
struct Zip64Lookup {
    bool present = false;
    std::optional<Place> place;
    std::uint64_t record_offset = 0;
};

Zip64Lookup zip64_place(int fd, std::uint64_t end)
{
    Zip64Lookup lookup;
    if (end < zip64_locator_size) return lookup;
    std::array<std::uint8_t, zip64_locator_size> locator;
    if (!read_at(fd, end - zip64_locator_size, locator.data(), locator.size()) ||
        le32(locator, 0) != zip64_locator_signature)
        return lookup;
    lookup.present = true;
    const std::uint64_t offset = le64(locator, 8);
    if (offset > end - zip64_locator_size || end - zip64_locator_size - offset < zip64_end_size) return lookup;
    std::array<std::uint8_t, zip64_end_size> record;
    if (!read_at(fd, offset, record.data(), record.size()) || le32(record, 0) != zip64_end_signature) return lookup;
    // One disk only; both counts the same.
    if (le32(record, 16) != 0 || le32(record, 20) != 0 || le64(record, 24) != le64(record, 32)) return lookup;
    lookup.place = Place{le64(record, 48), le64(record, 40), le64(record, 32)};
    lookup.record_offset = offset;
    return lookup;
}

// Where the end record at `end` (its bytes in `record`, comment excluded)
// says the directory is, when it is sound.
std::optional<Place> directory_place(int fd, std::uint64_t file_size, std::uint64_t end, Bytes record)
{
    const std::uint16_t disk = le16(record, 4), directory_disk = le16(record, 6);
    const std::uint16_t here = le16(record, 8), total = le16(record, 10);
    const std::uint32_t size = le32(record, 12), offset = le32(record, 16);
    const std::uint16_t comment = le16(record, 20);
    if (file_size - end - end_size < comment) return std::nullopt;
    if (disk != 0 || directory_disk != 0 || here != total) return std::nullopt;
    Place place{offset, size, total};
    std::uint64_t directory_end = end;
    if (const Zip64Lookup zip64 = zip64_place(fd, end); zip64.present) {
        if (!zip64.place) return std::nullopt;
        const Place &wide = *zip64.place;
        if ((total != 0xFFFF && total != wide.count) || (size != 0xFFFFFFFF && size != wide.size) ||
            (offset != 0xFFFFFFFF && offset != wide.offset))
            return std::nullopt;
        place = wide;
        directory_end = zip64.record_offset;
    }
    if (place.offset > directory_end || directory_end - place.offset < place.size) return std::nullopt;
    if (place.size > max_directory_bytes || place.count > place.size / central_size) return std::nullopt;
    return place;
}

struct InflateEnd {
    void operator()(z_stream *stream) const { inflateEnd(stream); }
};

// Inflates `compressed` bytes from offset into out, which has the declared
// size: true when they give exactly that many bytes.
bool inflate_into(int fd, std::uint64_t offset, std::uint64_t compressed, std::string &out)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    const std::unique_ptr<z_stream, InflateEnd> owner(&stream);
    std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(compressed, inflate_chunk)));
    std::size_t produced = 0;
    std::uint8_t spare = 0; // where a byte past the declared size would go
    for (;;) {
        if (stream.avail_in == 0 && compressed > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(compressed, input.size()));
            if (!read_at(fd, offset, input.data(), chunk)) return false;
            offset += chunk;
            compressed -= chunk;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(chunk);
        }
        const bool full = produced == out.size();
        stream.next_out = full ? &spare : reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = full ? 1u : static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
        const uInt room = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = room - stream.avail_out;
        if (full && made > 0) return false; // longer than declared
        produced += made;
        if (status == Z_STREAM_END) return produced == out.size();
        // Input used up before the stream's end: what came out must be all.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && compressed == 0) return produced == out.size();
        if (status != Z_OK) return false;
    }
}

std::uint32_t crc_of(const std::string &bytes)
{
    const auto *data = reinterpret_cast<const Bytef *>(bytes.data());
    return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, bytes.size()));
}

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_folded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// Bytes that every reading of a name keeps as they are.
bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A record's name and extra area, in a directory that open() has checked.
struct Names {
    Bytes name;
    Bytes extra;
};

Names names_at(Bytes records, std::size_t at)
{
    const std::size_t name_length = le16(records, at + 28), extra_length = le16(records, at + 30);
    return {records.subspan(at + central_size, name_length), records.subspan(at + central_size + name_length, extra_length)};
}

// Whether the raw name, its NULs read as spaces, is `text` (ASCII),
// exactly and with ASCII letters folded. Without a Unicode path field this
// is the same as comparing the name libzip gives: a name read as CP-437
// holds characters outside ASCII, which no ASCII text equals.
struct Match {
    bool exact = false;
    bool folded = false;
};

Match match_raw(Bytes raw, std::string_view text)
{
    Match match;
    if (raw.size() != text.size()) return match;
    match.exact = match.folded = true;
    for (std::size_t i = 0; i < raw.size() && match.folded; ++i) {
        const char c = raw[i] == 0 ? ' ' : static_cast<char>(raw[i]);
        match.exact = match.exact && c == text[i];
        match.folded = folded(c) == folded(text[i]);
    }
    return match;
}

} // namespace

std::optional<Directory> Directory::open(const char *path)
{
    UniqueFd file(Descriptor(::open(path, O_RDONLY | O_CLOEXEC)));
    if (!file) return std::nullopt;
    struct stat status {};
    if (fstat(file.get().get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
    const int fd = file.get().get();
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    if (file_size < end_size) return std::nullopt;
    const std::uint64_t tail_start = file_size > tail_window ? file_size - tail_window : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file_size - tail_start));
    if (!read_at(fd, tail_start, tail.data(), tail.size())) return std::nullopt;
    std::vector<std::uint8_t> records;
    std::optional<Place> loaded;
    int loads = 0;
    for (std::size_t at = 0; at + end_size <= tail.size(); ++at) {
        if (tail[at] != 'P' || le32(view(tail), at) != end_signature) continue;
        const auto place = directory_place(fd, file_size, tail_start + at, view(tail).subspan(at, end_size));
        // A directory met again through another end record has been found
        // unsound already: checking it again would let a tail of repeated
        // end records cost one walk of it each.
        if (!place || place == loaded) continue;
        if (++loads > max_directory_loads) return std::nullopt;
        loaded.reset();
        records.resize(static_cast<std::size_t>(place->size));
        if (!read_at(fd, place->offset, records.data(), records.size())) continue;
        loaded = place;
        std::vector<Slot> slots;
        if (sound_directory(view(records), static_cast<std::size_t>(place->count), slots))
            return Directory(std::move(file), file_size, std::move(records), std::move(slots));
    }
    return std::nullopt;
}

std::optional<Entry> Directory::locate(std::string_view name) const
{
    const Bytes records = view(records_);
    const bool ascii = is_ascii(name);
    const Slot *exact = nullptr, *folded = nullptr;
    std::string scratch;
    for (const Slot &slot : slots_) {
        Match match;
        if (ascii && !slot.unicode_path) {
            if (slot.name_length != name.size()) continue;
            match = match_raw(records.subspan(slot.at + central_size, slot.name_length), name);
        } else {
            const Names names = names_at(records, slot.at);
            const std::string_view candidate = entry_name(names.name, names.extra, scratch);
            match = {candidate == name, equal_folded(candidate, name)};
        }
        if (match.exact) {
            exact = &slot;
            break;
        }
        if (match.folded && !folded) folded = &slot;
    }
    const Slot *found = exact ? exact : folded;
    if (!found) return std::nullopt;
    return parse_record(records, found->at)->entry; // sound: open() checked every record
}

std::optional<std::string> Directory::first_name_ending(std::string_view suffix) const
{
    const Bytes records = view(records_);
    const bool ascii = is_ascii(suffix);
    std::string scratch;
    for (const Slot &slot : slots_) {
        // Read as CP-437, a name ends in ASCII characters only where its
        // raw bytes do: the raw tail decides, unless a Unicode path field
        // replaces the name.
        if (ascii && !slot.unicode_path) {
            if (slot.name_length < suffix.size()) continue;
            const std::size_t tail = slot.at + central_size + slot.name_length - suffix.size();
            if (!match_raw(records.subspan(tail, suffix.size()), suffix).folded) continue;
        }
        const Names names = names_at(records, slot.at);
        const std::string_view name = entry_name(names.name, names.extra, scratch);
        if (name.size() >= suffix.size() && equal_folded(name.substr(name.size() - suffix.size()), suffix))
            return std::string(name);
    }
    return std::nullopt;
}

void Directory::for_each(const std::function<void(std::string_view, const Entry &)> &visit) const
{
    const Bytes records = view(records_);
    std::string scratch;
    for (const Slot &slot : slots_) {
        const Names names = names_at(records, slot.at);
        visit(entry_name(names.name, names.extra, scratch), parse_record(records, slot.at)->entry);
    }
}

std::optional<std::string> Directory::read(const Entry &entry, std::uint64_t limit) const
{
    if (entry.encrypted || (entry.method != method_stored && entry.method != method_deflated)) return std::nullopt;
    if (entry.size > limit || entry.size > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    if (entry.method == method_deflated && entry.size / max_inflate_ratio > entry.compressed_size) return std::nullopt;
    const int fd = file_.get().get();
    if (entry.local_offset > file_size_ || file_size_ - entry.local_offset < local_size) return std::nullopt;
    std::array<std::uint8_t, local_size> local;
    if (!read_at(fd, entry.local_offset, local.data(), local.size()) || le32(local, 0) != local_signature)
        return std::nullopt;
    const std::uint64_t data = entry.local_offset + local_size + le16(local, 26) + le16(local, 28);
    if (data > file_size_) return std::nullopt;
    // A deflate stream may end before the file does where its compressed
    // size says it goes on: only the bytes it needs must be there.
    const std::uint64_t present = std::min(entry.compressed_size, file_size_ - data);
    std::string bytes(static_cast<std::size_t>(entry.size), '\0');
    if (entry.method == method_stored) {
        if (entry.compressed_size != entry.size || present != entry.size) return std::nullopt;
        if (!read_at(fd, data, reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size())) return std::nullopt;
    } else if (!inflate_into(fd, data, present, bytes)) {
        return std::nullopt;
    }
    if (crc_of(bytes) != entry.crc) return std::nullopt;
    return bytes;
}

} // namespace inkview::services::zip
