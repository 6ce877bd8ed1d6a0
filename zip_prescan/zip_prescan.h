// The look at a ZIP archive's central directory that bookinfo and the host
// library's cover lookup take before libzip opens the archive. zip_open
// reads every entry of the directory and puts each name in a hash table
// whose hash is unkeyed and public (libzip 1.7: djb2, h = h * 33 + byte,
// modulo 2^32, over the name up to its first NUL; one bucket per value
// modulo the table's size, a power of two at least the number of entries).
// Names that share a bucket make each insertion walk the whole chain:
// 40,000 names of one hash value keep zip_open busy for seconds, where
// 40,000 ordinary names take a tenth of one.
//
// The scan reads the directory itself, bounded, as libzip would find it
// (every end record in the archive's last 64 KiB, the ZIP64 record where
// one is located), and estimates from above the chain steps of libzip's
// insertions. It refuses an archive
// - with more end records than max_end_records, more entries than
//   max_entries or a directory over max_directory_bytes (libzip reads and
//   keeps all of it);
// - whose names would cost the hash table more than max_chain_steps.
// Names libzip may rewrite before hashing them (those of a code page
// converted to UTF-8, those replaced by a Unicode path field) are counted
// as if they all landed in the longest chain.
//
// A file the scan cannot make sense of (too short, no end record, not a
// regular file, a directory that runs past its bounds) is left to libzip,
// which refuses it on its own: the scan only has to see every directory
// libzip could read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zip_prescan {

// Far above any real book: the largest we know has a few hundred entries.
inline constexpr std::size_t max_entries = 100'000;
inline constexpr std::size_t max_directory_bytes = std::size_t{32} << 20;
// An archive has one end record; a second one can appear by chance inside
// compressed data or a comment. libzip reads the directory of each.
inline constexpr std::size_t max_end_records = 4;
// At about 10 ns a step, a few hundredths of a second. Ordinary names of
// max_entries entries cost about one step each.
inline constexpr std::uint64_t max_chain_steps = std::uint64_t{1} << 22;

struct Report {
    bool allowed = true;           // false: the archive must not be opened
    const char *reason = nullptr;  // why not: "has entry names that ..."
    std::size_t directories = 0;   // central directories read
    std::size_t entries = 0;       // in the largest of them
    std::uint64_t chain_steps = 0; // the estimate, in the costliest of them
};

// libzip's name hash.
std::uint32_t name_hash(std::span<const std::uint8_t> name) noexcept;

// The archive in memory, or the file at path (opened without waiting: a
// FIFO or device is no archive and is left to libzip).
Report scan(std::span<const std::uint8_t> archive) noexcept;
Report scan_file(const char *path) noexcept;

} // namespace zip_prescan
