// The scan reads the archive through one small interface, bytes at an
// offset, so that a file and bytes in memory are read alike. It finds the
// end records as libzip does, walks each directory they describe with the
// rules libzip applies (no stricter: a directory the scan gives up on is
// one libzip cannot read either), and counts, per bucket of the smallest
// table libzip could use, the names already there when another arrives.
#include "zip_prescan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "helpers/bytes.h"
#include "helpers/owners.h"

namespace zip_prescan {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Reads length bytes at offset into the buffer; false when the archive
// does not hold them all.
using Reader = std::function<bool(std::uint64_t offset, std::size_t length, Bytes &into)>;

constexpr std::size_t end_record_size = 22;
constexpr std::size_t locator_size = 20;
constexpr std::size_t zip64_record_size = 56;
constexpr std::size_t entry_header_size = 46;
// libzip looks for end records in the last 64 KiB (the longest comment)
// and the fixed parts around it.
constexpr std::size_t tail_size = 65535 + end_record_size + locator_size;

constexpr std::uint16_t utf8_flag = 1u << 11;
constexpr std::uint16_t unicode_path_field = 0x7075;

std::uint64_t read_le64(const std::uint8_t *bytes)
{
    return std::uint64_t{helpers::read_le32(bytes)} | std::uint64_t{helpers::read_le32(bytes + 4)} << 32;
}

bool has_magic(const std::uint8_t *bytes, std::string_view magic)
{
    return std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// A directory as an end record describes it.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// Whether a well-formed UTF-8 sequence of bytes at or above 0x80 starts at
// `at`, and its length. Strict (no overlong forms, no surrogates), so
// that what passes here is UTF-8 to libzip too.
std::size_t utf8_sequence(std::span<const std::uint8_t> name, std::size_t at)
{
    const unsigned lead = name[at];
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    if (at + length > name.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = name[at + i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// Whether libzip hashes the name's own bytes: it does for a name flagged
// UTF-8, and for one of printable ASCII, tabs and line ends, or UTF-8; it
// converts any other from code page 437 first.
bool hashed_as_stored(std::span<const std::uint8_t> name, std::uint16_t flags)
{
    if (flags & utf8_flag) return true;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const unsigned c = name[at];
        if ((c > 31 && c < 128) || c == '\t' || c == '\r' || c == '\n') continue;
        const std::size_t length = utf8_sequence(name, at);
        if (length == 0) return false;
        at += length - 1;
    }
    return true;
}

// Whether the extra fields name a Unicode path that libzip may put in the
// name's place; a list that does not parse counts as naming one.
bool may_replace_name(std::span<const std::uint8_t> extra)
{
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = helpers::read_le16(extra.data() + at);
        const std::size_t length = helpers::read_le16(extra.data() + at + 2);
        if (id == unicode_path_field || at + 4 + length > extra.size()) return true;
        at += 4 + length;
    }
    return at != extra.size();
}

// The chain steps of one directory's names, counted as they arrive.
class ChainCount {
public:
    explicit ChainCount(std::uint64_t entries)
    {
        std::size_t buckets = 1;
        while (buckets * 2 <= entries) buckets *= 2;
        counts_.assign(buckets, 0);
    }

    void add(std::span<const std::uint8_t> name, bool known)
    {
        if (!known) {
            ++unknown_;
            return;
        }
        std::uint32_t &count = counts_[name_hash(name) & (counts_.size() - 1)];
        steps_ += count++;
        longest_ = std::max<std::uint64_t>(longest_, count);
    }

    // Unknown names may all share the longest chain, and each other's.
    std::uint64_t steps() const { return steps_ + unknown_ * (unknown_ - (unknown_ > 0)) / 2 + unknown_ * longest_; }

private:
    std::vector<std::uint32_t> counts_;
    std::uint64_t steps_ = 0, unknown_ = 0, longest_ = 0;
};

class Scanner {
public:
    Scanner(Reader read, std::uint64_t archive_size, Report &report)
        : read_(std::move(read)), archive_size_(archive_size), report_(report)
    {
    }

    void run()
    {
        if (archive_size_ < end_record_size) return;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(archive_size_, tail_size));
        const std::uint64_t tail_offset = archive_size_ - length;
        Bytes tail;
        if (!read_(tail_offset, length, tail)) return;
        std::vector<std::size_t> records;
        for (std::size_t at = 0; at + end_record_size <= tail.size(); ++at)
            if (has_magic(tail.data() + at, "PK\5\6")) records.push_back(at);
        if (records.size() > max_end_records) return refuse("has more end records than any real archive");
        for (const std::size_t at : records) {
            end_record(tail.data() + at);
            if (at >= locator_size && has_magic(tail.data() + at - locator_size, "PK\6\7"))
                zip64_record(read_le64(tail.data() + at - locator_size + 8));
            if (!report_.allowed) return;
        }
    }

private:
    void refuse(const char *why)
    {
        report_.allowed = false;
        if (!report_.reason) report_.reason = why;
    }

    void end_record(const std::uint8_t *record)
    {
        const std::uint16_t here = helpers::read_le16(record + 8), total = helpers::read_le16(record + 10);
        walk({helpers::read_le32(record + 16), helpers::read_le32(record + 12), std::max(here, total)});
    }

    void zip64_record(std::uint64_t offset)
    {
        Bytes record;
        if (!read_(offset, zip64_record_size, record) || !has_magic(record.data(), "PK\6\6")) return;
        walk({read_le64(record.data() + 48), read_le64(record.data() + 40),
              std::max(read_le64(record.data() + 24), read_le64(record.data() + 32))});
    }

    // Every entry libzip would read: as many as the record says, each
    // starting inside the directory's bytes (its fields may run past them).
    // The directory is read in one piece when the archive holds it whole.
    void walk(const Directory &directory)
    {
        if (directory.entries > max_entries) return refuse("has more entries than any real archive");
        if (directory.size > max_directory_bytes)
            return refuse("has a central directory larger than any real archive's");
        ++report_.directories;
        Bytes whole, header, rest;
        const bool held = read_(directory.offset, static_cast<std::size_t>(directory.size), whole);
        // length bytes at `at`, from the piece read whole or else read now.
        const auto bytes_at = [&](std::uint64_t at, std::size_t length, Bytes &scratch) -> const std::uint8_t * {
            if (held && at - directory.offset <= whole.size() && length <= whole.size() - (at - directory.offset))
                return whole.data() + (at - directory.offset);
            return read_(at, length, scratch) ? scratch.data() : nullptr;
        };
        ChainCount chains(directory.entries);
        std::uint64_t at = directory.offset, left = directory.size, walked = 0;
        for (; walked < directory.entries && left > 0; ++walked) {
            const std::uint8_t *fixed = bytes_at(at, entry_header_size, header);
            if (!fixed || !has_magic(fixed, "PK\1\2")) return;
            const std::size_t name_length = helpers::read_le16(fixed + 28);
            const std::size_t extra_length = helpers::read_le16(fixed + 30);
            const std::size_t comment_length = helpers::read_le16(fixed + 32);
            const std::uint16_t flags = helpers::read_le16(fixed + 8);
            const std::uint8_t *variable = bytes_at(at + entry_header_size, name_length + extra_length, rest);
            if (!variable) return;
            const std::span<const std::uint8_t> name(variable, name_length);
            const std::span<const std::uint8_t> extra(variable + name_length, extra_length);
            chains.add(name, !may_replace_name(extra) && hashed_as_stored(name, flags));
            const std::uint64_t entry_size = entry_header_size + name_length + extra_length + comment_length;
            at += entry_size;
            left -= std::min(left, entry_size);
        }
        report_.entries = std::max<std::size_t>(report_.entries, static_cast<std::size_t>(walked));
        report_.chain_steps = std::max(report_.chain_steps, chains.steps());
        if (chains.steps() > max_chain_steps) refuse("has entry names that would make libzip's name table degenerate");
    }

    Reader read_;
    std::uint64_t archive_size_;
    Report &report_;
};

Report scanned(Reader read, std::uint64_t size) noexcept
{
    Report report;
    try {
        Scanner(std::move(read), size, report).run();
    } catch (...) {
        report.allowed = false;
        report.reason = "cannot be scanned: out of memory";
    }
    return report;
}

} // namespace

std::uint32_t name_hash(std::span<const std::uint8_t> name) noexcept
{
    std::uint32_t value = 5381;
    for (const std::uint8_t byte : name) {
        if (byte == 0) break;
        value = value * 33 + byte;
    }
    return value;
}

Report scan(std::span<const std::uint8_t> archive) noexcept
{
    return scanned(
        [archive](std::uint64_t offset, std::size_t length, Bytes &into) {
            if (offset > archive.size() || length > archive.size() - offset) return false;
            into.assign(archive.begin() + static_cast<std::ptrdiff_t>(offset),
                        archive.begin() + static_cast<std::ptrdiff_t>(offset + length));
            return true;
        },
        archive.size());
}

Report scan_file(const char *path) noexcept
{
    const owned::Fd fd{owned::Descriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
    struct stat status {};
    if (!fd || ::fstat(fd.get().get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return {};
    const int descriptor = fd.get().get();
    return scanned(
        [descriptor](std::uint64_t offset, std::size_t length, Bytes &into) {
            if (offset > static_cast<std::uint64_t>(INT64_MAX) - length) return false;
            into.resize(length);
            std::size_t done = 0;
            while (done < length) {
                const ssize_t got =
                    ::pread(descriptor, into.data() + done, length - done, static_cast<off_t>(offset + done));
                if (got <= 0) return false;
                done += static_cast<std::size_t>(got);
            }
            return true;
        },
        static_cast<std::uint64_t>(status.st_size));
}

} // namespace zip_prescan
