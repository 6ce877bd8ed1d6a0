// The look at an archive's central directory before libzip opens it:
// libzip's name hash, archives of ordinary names let through (and read by
// libzip as the scan read them), names built to share one hash value or
// one bucket refused, names libzip would rewrite counted as the worst
// case, every end record and the ZIP64 record followed, and the bounds on
// entries and directory size. Archives are built here, byte by byte.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "helpers/zip_name_index.h"
#include "hostile_packages.h"
#include "zip_prescan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    // Written to the central directory only; the local header states an extra length of zero.
    std::string extra;
};

// ZIP stores numbers with the low byte first, so 0x1234 becomes 34 12. Higher bits of the argument
// are dropped without complaint, which end_record relies on for large counts.
void put16(Bytes &out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Low half first, so the whole value comes out in little-endian order.
void put64(Bytes &out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Copies by the string's size, so zero bytes inside a std::string are kept; a literal passed
// directly would end at its first one.
void put(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

// Empty stored entries: their local headers, then the central directory.
struct Built {
    Bytes bytes;
    // Offset counted from the start of bytes, and size without any end record.
    std::uint32_t directory_offset = 0, directory_size = 0;
};

// Leaves the end record out, so that a case can add one that points elsewhere, several of them, or
// a ZIP64 record.
Built entries_and_directory(const std::vector<Entry> &entries)
{
    Built built;
    Bytes &out = built.bytes;
    std::vector<std::uint32_t> offsets;
    for (const Entry &entry : entries) {
        // Taken before the header is written, because the central directory must point at each
        // header's first byte.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put(out, "PK\3\4");
        put16(out, 20), put16(out, entry.flags), put16(out, 0), put16(out, 0), put16(out, 0x21);
        // Checksum and both sizes are zero, which is right for an entry without data.
        put32(out, 0), put32(out, 0), put32(out, 0);
        put16(out, static_cast<std::uint32_t>(entry.name.size())), put16(out, 0);
        put(out, entry.name);
    }
    built.directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        put(out, "PK\1\2");
        put16(out, 20), put16(out, 20), put16(out, entry.flags), put16(out, 0), put16(out, 0), put16(out, 0x21);
        put32(out, 0), put32(out, 0), put32(out, 0);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        // The extra field's length goes here and its bytes after the name, in the order the format
        // fixes.
        put16(out, static_cast<std::uint32_t>(entry.extra.size()));
        put16(out, 0), put16(out, 0), put16(out, 0), put32(out, 0), put32(out, offsets[i]);
        put(out, entry.name);
        put(out, entry.extra);
    }
    // Computed after the loop so that names and extra fields are included in it.
    built.directory_size = static_cast<std::uint32_t>(out.size()) - built.directory_offset;
    return built;
}

// Writes what it is told without checking it, so cases can state false sizes and offsets. Without
// a comment the record is 22 bytes long, a length that cases below use to cut it out of an
// archive.
void end_record(Bytes &out, std::uint64_t entries, std::uint32_t size, std::uint32_t offset, const std::string &comment)
{
    put(out, "PK\5\6");
    put16(out, 0), put16(out, 0);
    // The field has 16 bits. The largest archive built from real entries here has 60,000 + 4,096 =
    // 64,096, which still fits below 0xFFFF, the value that refers a reader to the ZIP64 record.
    put16(out, static_cast<std::uint32_t>(entries)), put16(out, static_cast<std::uint32_t>(entries));
    put32(out, size), put32(out, offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    put(out, comment);
}

Bytes archive(const std::vector<Entry> &entries, const std::string &comment = "")
{
    Built built = entries_and_directory(entries);
    end_record(built.bytes, entries.size(), built.directory_size, built.directory_offset, comment);
    return built.bytes;
}

// What libzip makes of the bytes: its entry count, or -1 if it cannot open them.
zip_int64_t libzip_entries(const Bytes &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The zero means libzip does not free the buffer; it belongs to the caller and must outlive
    // the open archive.
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_int64_t count = -1;
    // An opened archive owns its source and zip_discard releases both. If opening failed, the
    // source is still the caller's, so it is freed in the other branch; doing both would free it
    // twice.
    if (opened) {
        count = zip_get_num_entries(opened, 0);
        zip_discard(opened);
    } else if (source) {
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return count;
}

// The index makes each name different, and a prefix with special bytes changes how all of them
// have to be read.
std::vector<Entry> ordinary(std::size_t count, const std::string &prefix = "OEBPS/page")
{
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back({prefix + std::to_string(i) + ".xhtml", 0, ""});
    return entries;
}

std::vector<std::string> colliding(std::size_t count, const std::string &prefix = "")
{
    return hostile::names_of_one_hash(count, prefix);
}

std::vector<Entry> as_entries(const std::vector<std::string> &names, std::uint16_t flags = 0,
                              const std::string &extra = "")
{
    std::vector<Entry> entries;
    for (const std::string &name : names) entries.push_back({name, flags, extra});
    return entries;
}

// Passes the size along, so a zero byte inside the text reaches name_hash and its handling can be
// tested.
std::uint32_t hash_of(const std::string &text)
{
    return zip_prescan::name_hash({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

// Four prefixes whose hashes differ but agree in their low 16 bits, so
// that names made of a prefix and the same suffix share a bucket of any
// table of up to 65,536 buckets without sharing a hash value.
std::vector<std::string> bucket_sharing_prefixes()
{
    // The hash multiplies by 33 and adds a byte, so appending the same suffix to two prefixes
    // keeps their low 16 bits equal. As 33 is odd, hashes that differ before the suffix also
    // differ after it.
    std::vector<std::string> found = {"p0000000"};
    const std::uint32_t low = hash_of(found.front()) & 0xFFFF;
    // A fixed seed gives the same prefixes on each run. One candidate in about 65,536 matches the
    // low 16 bits, so the search takes some hundreds of thousands of tries.
    std::mt19937 random(7);
    while (found.size() < 4) {
        std::string candidate = "p";
        for (int i = 0; i < 7; ++i) candidate += static_cast<char>('a' + random() % 26);
        if ((hash_of(candidate) & 0xFFFF) == low && hash_of(candidate) != hash_of(found.front()))
            found.push_back(candidate);
    }
    return found;
}

// Pins the formula down by hand: start at 5381, then multiply by 33 and add the next byte. A scan
// with another hash would count chains that libzip does not build.
TEST(ZipPrescan, HashIsLibzips)
{
    EXPECT_EQ(hash_of(""), 5381u);
    EXPECT_EQ(hash_of("a"), 5381u * 33 + 'a');
    // Both pairs add the same amount: 97 x 33 + 98 and 98 x 33 + 65 are 3,299. Swapping the
    // letters alone does not collide, as the next check shows.
    EXPECT_EQ(hash_of("ab"), hash_of("bA"));
    EXPECT_NE(hash_of("ab"), hash_of("ba"));
    EXPECT_EQ(hash_of(std::string("ab\0cd", 5)), hash_of("ab")) << "a C string ends at its NUL";
    // Bytes of 0xFF must be added as 255 and not as -1, and 64 of them take the value far past 32
    // bits, so this checks both the sign and the wrapping.
    std::string wraps(64, '\xFF');
    std::uint64_t expected = 5381;
    for (const char c : wraps) expected = (expected * 33 + static_cast<unsigned char>(c)) % (std::uint64_t{1} << 32);
    EXPECT_EQ(hash_of(wraps), expected);
}

struct ArchiveCase {
    const char *name;
    Bytes (*make)();
    bool allowed;
    // Set only where libzip should open the fixture; the entry counts are compared for these rows
    // alone.
    bool libzip_reads; // and the scan saw all its entries
};

// The length of 5 + name covers the version byte and the 32-bit checksum in front of the name. The
// checksum is left at zero, not computed from the entry's name.
std::string unicode_path_field(const std::string &name)
{
    Bytes field;
    put16(field, 0x7075), put16(field, static_cast<std::uint32_t>(5 + name.size()));
    field.push_back(1), put32(field, 0);
    return std::string(field.begin(), field.end()) + name;
}

// If each new name walks past all earlier ones in its chain, n names take n(n-1)/2 steps: about
// 2.1 million for 2,048 and 8.4 million for 4,096. The rows hold the bound between these two.
// Cases then reach the same cost in other ways, or show that large but ordinary archives stay far
// below it.
const ArchiveCase archive_cases[] = {
    {"an empty archive", [] { return archive({}); }, true, true},
    {"one entry", [] { return archive(ordinary(1)); }, true, true},
    {"10,000 ordinary names", [] { return archive(ordinary(10'000)); }, true, true},
    {"2,048 names of one hash value", [] { return archive(as_entries(colliding(2'048))); }, true, true},
    {"4,096 names of one hash value", [] { return archive(as_entries(colliding(4'096))); }, false, true},
    {"4,096 names in one bucket, of four hash values",
     [] {
         // Four groups of 1,024 names. No single hash value is shared by all 4,096, so a scan that
         // only compared full hash values would miss the long chain.
         std::vector<std::string> names;
         for (const std::string &prefix : bucket_sharing_prefixes())
             for (const std::string &name : colliding(1'024, prefix)) names.push_back(name);
         return archive(as_entries(names));
     },
     false, true},
    {"4,096 names of one hash value among 60,000 ordinary ones",
     [] {
         // The colliding names are a small part of the whole, so a check on the average chain
         // length would not notice them.
         std::vector<Entry> entries = ordinary(60'000);
         for (const Entry &entry : as_entries(colliding(4'096))) entries.push_back(entry);
         return archive(entries);
     },
     false, true},
    // Code page 437 names, which libzip converts before hashing: each
    // counted as sharing every other's bucket.
    {"1,000 names of code page 437", [] { return archive(ordinary(1'000, "\x81\x82/")); }, true, true},
    {"4,096 names of code page 437", [] { return archive(ordinary(4'096, "\x81\x82/")); }, false, true},
    {"4,096 names with a control character", [] { return archive(ordinary(4'096, "\x01/")); }, false, true},
    {"4,096 names of UTF-8 unflagged", [] { return archive(ordinary(4'096, "\xC3\xA9/")); }, true, true},
    {"4,096 names of UTF-8 flagged",
     [] {
         std::vector<Entry> entries = ordinary(4'096, "\xC3\xA9/");
         // Bit 11 marks the name as UTF-8, so libzip has no reason to convert it and the scan can
         // hash the bytes as they stand.
         for (Entry &entry : entries) entry.flags = 1u << 11;
         return archive(entries);
     },
     true, true},
    {"4,096 names with a Unicode path field",
     [] {
         std::vector<Entry> entries = ordinary(4'096);
         // The field repeats the entry's own name, so it is the mere presence of the field that
         // makes the name count as the worst case.
         for (Entry &entry : entries) entry.extra = unicode_path_field(entry.name);
         return archive(entries);
     },
     false, true},
    {"4,096 names with extra fields that do not parse",
     [] {
         std::vector<Entry> entries = ordinary(4'096);
         // Three bytes cannot hold even the four-byte header of an extra field. The explicit
         // length keeps the zero byte in the middle.
         for (Entry &entry : entries) entry.extra = std::string("\x01\x00\x09", 3);
         return archive(entries);
     },
     false, false},
    {"an end record in the comment as well",
     [] {
         Bytes second = archive(ordinary(3));
         // The last 22 bytes are the other archive's whole end record. Both archives have the same
         // entries, so it points at the right directory here too.
         return archive(ordinary(3), std::string(second.end() - 22, second.end()));
     },
     true, true},
    // libzip reads the directory of every end record it finds.
    {"a second end record pointing at a degenerate directory",
     [] {
         Built degenerate = entries_and_directory(as_entries(colliding(4'096)));
         Bytes comment_record;
         end_record(comment_record, 4'096, degenerate.directory_size, degenerate.directory_offset, "");
         Bytes &bytes = degenerate.bytes;
         // The outer record claims no entries and an empty directory starting where the record
         // itself starts. Only the record inside its comment leads to the 4,096 colliding names,
         // so reading just one of the two would miss them.
         end_record(bytes, 0, 0, static_cast<std::uint32_t>(bytes.size()),
                    std::string(comment_record.begin(), comment_record.end()));
         return bytes;
     },
     false, false},
    {"five end records",
     [] {
         // Four empty records of 4 + 18 bytes in the comment, and the archive's own makes five.
         return archive(ordinary(3), std::string("PK\5\6") + std::string(18, '\0') + "PK\5\6" + std::string(18, '\0') +
                                         "PK\5\6" + std::string(18, '\0') + "PK\5\6" + std::string(18, '\0'));
     },
     false, false},
    {"a ZIP64 record pointing at a degenerate directory",
     [] {
         Built built = entries_and_directory(as_entries(colliding(4'096)));
         Bytes &bytes = built.bytes;
         // Remembered before anything is appended, as the locator further down must give the
         // position of the ZIP64 record.
         const std::uint64_t record = bytes.size();
         put(bytes, "PK\6\6");
         // The 44 is the length of the record after this field: two 16-bit and two 32-bit numbers,
         // then four 64-bit ones.
         put64(bytes, 44), put16(bytes, 45), put16(bytes, 45), put32(bytes, 0), put32(bytes, 0);
         put64(bytes, 4'096), put64(bytes, 4'096), put64(bytes, built.directory_size),
             put64(bytes, built.directory_offset);
         put(bytes, "PK\6\7");
         put32(bytes, 0), put64(bytes, record), put32(bytes, 1);
         // Fields filled with ones say that the true values are in the ZIP64 record, so a scan of
         // this record alone would learn nothing about the directory.
         end_record(bytes, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "");
         return bytes;
     },
     false, true},
    {"more entries than any real archive",
     [] {
         Bytes bytes;
         put(bytes, "PK\6\6");
         put64(bytes, 44), put16(bytes, 45), put16(bytes, 45), put32(bytes, 0), put32(bytes, 0);
         // No entry is written; the claimed count is one above the limit, and the scan must refuse
         // it without trying to read that many.
         put64(bytes, zip_prescan::max_entries + 1), put64(bytes, zip_prescan::max_entries + 1), put64(bytes, 46),
             put64(bytes, 0);
         put(bytes, "PK\6\7");
         put32(bytes, 0), put64(bytes, 0), put32(bytes, 1);
         end_record(bytes, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "");
         return bytes;
     },
     false, false},
    {"a directory larger than any real archive's",
     [] {
         Bytes bytes;
         // The archive is only 22 bytes long. The claimed size alone is one byte above the limit.
         end_record(bytes, 1, zip_prescan::max_directory_bytes + 1, 0, "");
         return bytes;
     },
     false, false},
    // Left to libzip, which refuses them itself.
    {"no archive at all",
     [] {
         return Bytes{'h', 'e', 'l', 'l', 'o'};
     },
     true, false},
    {"an end record whose directory is past the end",
     [] {
         Bytes bytes;
         // 46 bytes is the smallest central header, so size and count agree with each other; only
         // the offset lies beyond the file's 22 bytes.
         end_record(bytes, 5'000, 5'000 * 46, 1'000'000, "");
         return bytes;
     },
     true, false},
};

TEST(ZipPrescan, RefusesDegenerateNamesAndOnlyThem)
{
    for (const ArchiveCase &row : archive_cases) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = row.make();
        const zip_prescan::Report report = zip_prescan::scan(bytes);
        EXPECT_EQ(report.allowed, row.allowed) << (report.reason ? report.reason : "");
        EXPECT_EQ(report.reason == nullptr, report.allowed);
        // For the remaining rows only the scan's verdict is checked, since libzip is not expected
        // to open them.
        if (!row.libzip_reads) continue;
        const zip_int64_t entries = libzip_entries(bytes);
        EXPECT_GE(entries, 0) << "the fixture is an archive libzip reads";
        // Equal counts show that the scan looked at the same directory as libzip and did not stop
        // early.
        EXPECT_EQ(report.entries, static_cast<std::size_t>(entries));
    }
}

// The index of folded names finds what libzip's own look-up that ignores
// letter case finds: the first entry of the name, names of code page 437
// as libzip gives them in UTF-8, nothing for a name no entry has.
TEST(ZipNameIndex, FindsWhatLibzipFindsIgnoringCase)
{
    // Order matters here: the first two names differ only in letter case, and the checks at the
    // end name entries by position.
    const Bytes bytes = archive({{"OEBPS/Content.opf", 0, ""},
                                 {"oebps/content.OPF", 0, ""},
                                 {"Cover.JPG", 0, ""},
                                 {"\x81"
                                  "ber.png",
                                  0, ""},
                                 {"caf\xC3\xA9.png", 1u << 11, ""},
                                 {"a", 0, ""}});
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    zip_t *opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(opened, nullptr);
    // Built from the open archive and queried before the archive is discarded.
    const helpers::ZipNameIndex index(opened);
    const std::string u_diaeresis = "\xC3\xBC", capital_u_diaeresis = "\xC3\x9C";
    for (const std::string &query :
         {std::string("oebps/content.opf"), std::string("OEBPS/CONTENT.OPF"), std::string("cover.jpg"),
          std::string("COVER.jpg"), u_diaeresis + "ber.png", capital_u_diaeresis + "ber.png",
          std::string("CAF\xC3\xA9.PNG"), std::string("A"), std::string("b"), std::string(), std::string("oebps")}) {
        SCOPED_TRACE(query);
        // libzip's own answer is the expected one, so the queries need not state whether a capital
        // letter outside ASCII matches its small form. A negative result means no such entry.
        const zip_int64_t expected = zip_name_locate(opened, query.c_str(), ZIP_FL_NOCASE);
        const std::optional<zip_uint64_t> found = index.find(query);
        EXPECT_EQ(found.has_value(), expected >= 0);
        if (found && expected >= 0) {
            EXPECT_EQ(*found, static_cast<zip_uint64_t>(expected));
        }
    }
    // Fixed positions as well, so that the comparison above cannot pass by both sides finding
    // nothing: entry 0 wins over its twin at 1.
    EXPECT_EQ(index.find("OEBPS/CONTENT.OPF"), std::optional<zip_uint64_t>(0));
    EXPECT_EQ(index.find(u_diaeresis + "BER.PNG"), std::optional<zip_uint64_t>(3))
        << "code page 437 0x81 is u with diaeresis";
    zip_discard(opened);
    zip_error_fini(&error);
}

// From a file as from memory; a FIFO is left to libzip at once, without
// waiting for a writer (a test that waited would hang, not pass).
TEST(ZipPrescan, ReadsFilesAndLeavesOthersAlone)
{
    // The process number keeps test processes running at the same time out of each other's folder.
    const std::string folder = testing::TempDir() + "zip_prescan_" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct {
        Bytes bytes;
        bool allowed;
    } rows[] = {{archive(ordinary(100)), true}, {archive(as_entries(colliding(4'096))), false}};
    const std::string path = folder + "/book.epub";
    for (const auto &row : rows) {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(row.bytes.data(), 1, row.bytes.size(), file), row.bytes.size());
        // Closing writes out what is still buffered; a scan before this could see a shortened
        // archive.
        std::fclose(file);
        const zip_prescan::Report report = zip_prescan::scan_file(path.c_str());
        EXPECT_EQ(report.allowed, row.allowed);
        // Equal steps show that both ways in do the same count, and the check for more than zero
        // shows that the file was really read, not just let through.
        EXPECT_EQ(report.chain_steps, zip_prescan::scan(row.bytes).chain_steps);
        EXPECT_GT(report.chain_steps, 0u);
    }
    const std::string fifo = folder + "/pipe.epub";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does.
    EXPECT_TRUE(zip_prescan::scan_file(fifo.c_str()).allowed);
    // A missing file and a folder are let through like the FIFO: the scan refuses only what it has
    // read and found too costly.
    EXPECT_TRUE(zip_prescan::scan_file((folder + "/missing.epub").c_str()).allowed);
    EXPECT_TRUE(zip_prescan::scan_file(folder.c_str()).allowed);
    // The folder can only be removed once it is empty, so both files go first.
    std::remove(path.c_str());
    std::remove(fifo.c_str());
    ::rmdir(folder.c_str());
}

} // namespace
