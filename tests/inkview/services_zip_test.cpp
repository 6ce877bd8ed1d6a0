// The cover lookup's archive reader: names as libzip gives them, lookups,
// and hostile archives, each compared with what libzip's unchecked open
// and the lookup's former libzip reads give, where the two are meant to
// agree, and pinned to an exact outcome.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "epub_builder.h"
#include "libzip_reference.h"
#include "raw_zip.h"
#include "services/zip/directory.h"
#include "services/zip/names.h"

namespace {

namespace zip = inkview::services::zip;

using LibzipArchive = libzip_reference::Archive;

// Both readers get this same cap of 1,048,576 bytes, so a refusal for size falls at the same point
// on each side. The hostile rows build on the number: one declares limit + 1, another exactly 1u
// << 20, which is not over the cap and must fail for a different reason.
constexpr std::uint64_t limit = 1u << 20;

// The values follow the stages of a lookup: open the archive, find the name, read the bytes. Each
// outcome but the first implies that the stages before it succeeded, so comparing outcomes also
// shows how far each reader got.
enum class Outcome { refused, missing, unreadable, read };

const char *outcome_name(Outcome outcome)
{
    // With no default case, compilers that check switches over enums can point out an enumerator
    // added without its text.
    switch (outcome) {
    case Outcome::refused: return "archive refused";
    case Outcome::missing: return "entry not found";
    case Outcome::unreadable: return "entry not readable";
    case Outcome::read: return "entry read";
    }
    return "?";
}

// What one reader made of one lookup. The bytes are filled only for Outcome::read, and equality
// covers both fields, so two successful reads with different contents do not count as equal.
struct Result {
    // The default lets a plain "return {};" stand for an archive that did not open.
    Outcome outcome = Outcome::refused;
    std::string bytes;
    friend bool operator==(const Result &, const Result &) = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it in failure messages.
// It prints the byte count rather than the bytes, which may be binary or long.
std::ostream &operator<<(std::ostream &out, const Result &result)
{
    out << outcome_name(result.outcome);
    if (result.outcome == Outcome::read) out << " (" << result.bytes.size() << " bytes)";
    return out;
}

// Equal names give the same path, so each test uses a name of its own, and tests with many
// archives add a counter. The path comes back as a string because both readers are opened through
// c_str().
std::string write_archive(const std::string &name, const std::string &bytes)
{
    const auto path = fixtures::temp_dir() / "zip" / (name + ".zip");
    fixtures::write_file(path, bytes);
    return path.string();
}

// Takes one name through the reader under test and turns the first stage that gives nothing into
// its Outcome. It must keep the same stages as libzips(), or the comparisons between the two lose
// their meaning.
Result ours(const std::string &path, const std::string &name)
{
    const auto directory = zip::Directory::open(path.c_str());
    if (!directory) return {};
    const auto entry = directory->locate(name);
    if (!entry) return {Outcome::missing, {}};
    const auto bytes = directory->read(*entry, limit);
    if (!bytes) return {Outcome::unreadable, {}};
    return {Outcome::read, *bytes};
}

// The reference for ours(): the same three stages, done by libzip. ZIP_RDONLY without
// ZIP_CHECKCONS asks for no extra consistency checks at opening.
Result libzips(const std::string &path, const std::string &name)
{
    // zip_open stores its error code here. The code is not looked at, because the tests compare
    // which stage failed and not why.
    int error = 0;
    const LibzipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return {};
    const zip_int64_t index = libzip_reference::locate(archive.get(), name);
    // A negative index is libzip's way of saying that no entry has the name; 0 is a valid index,
    // the first entry.
    if (index < 0) return {Outcome::missing, {}};
    const auto bytes = libzip_reference::read(archive.get(), index, limit);
    if (!bytes) return {Outcome::unreadable, {}};
    return {Outcome::read, *bytes};
}

// Gives the names in directory order. A refused archive yields an empty list, just as an archive
// without entries would, so callers check the size before they rely on the contents.
std::vector<std::string> our_names(const std::string &path)
{
    std::vector<std::string> names;
    const auto directory = zip::Directory::open(path.c_str());
    // The names are copied into strings because the directory they are viewed from is gone when
    // this function returns.
    if (directory) directory->for_each([&](std::string_view name, const zip::Entry &) { names.emplace_back(name); });
    return names;
}

// The same list from libzip, by index, with the same empty result for an archive that does not
// open.
std::vector<std::string> libzip_names(const std::string &path)
{
    std::vector<std::string> names;
    int error = 0;
    const LibzipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return names;
    // Flags of 0 let libzip guess each name's encoding and convert it to UTF-8, which is the form
    // the reader under test is compared in.
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive.get(), 0); ++index)
        names.emplace_back(zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0));
    return names;
}

// Compares the way the lookups fold case: A to Z match a to z, and bytes from 0x80 up must be
// identical, so no locale has a say.
bool equal_folded_ascii(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal with three iterators walks b for the length
    // of a and would run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Method 0 means the data lies in the archive as it is, so the compressed and the plain size must
// agree. Several hostile rows break just that.
raw_zip::Entry stored(std::string name, std::string data)
{
    raw_zip::Entry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.method = 0;
    return entry;
}

// Unlike stored(), this leaves the method at raw_zip::Entry's default, so the rows built from
// a.opf depend on that default.
raw_zip::Entry deflated(std::string name, std::string data)
{
    raw_zip::Entry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

// The 80 bytes every successful read of a.opf must return. Two rows cut the deflated form to 20
// bytes, so a replacement has to deflate to more than that for the cut to remove something.
const std::string package = "<package>the package document, long enough to deflate well, well, well</package>";

// mimetype, then a.opf, which the rows look up.
raw_zip::Archive book()
{
    raw_zip::Archive archive;
    // The order is relied on: opf_with() and several rows address a.opf as entries[1], and the
    // offsets worked out in hostile_rows() count on mimetype coming first.
    archive.entries = {stored("mimetype", "application/epub+zip"), deflated("a.opf", package)};
    return archive;
}

// Builds an archive from a fresh book() after change has altered its description, so no row sees
// another row's changes. The change is made before the bytes are laid out; damage to finished
// bytes is done on the built string instead.
template <typename Change>
std::string book_with(Change change)
{
    raw_zip::Archive archive = book();
    change(archive);
    return raw_zip::build(archive);
}

// The same for rows that alter only the a.opf entry. Rows that replace that entry as a whole, or
// touch the end record, use book_with().
template <typename Change>
std::string opf_with(Change change)
{
    return book_with([&](raw_zip::Archive &archive) { change(archive.entries[1]); });
}

// ---- Names ----------------------------------------------------------------

struct NameRow {
    // A label for the failure trace, not the entry's name, which is raw.
    const char *name;
    std::string raw;
    // The entry's general purpose flags; 0x800 is bit 11, which declares the name and comment to
    // be UTF-8.
    std::uint16_t flags;
    // Extra field bytes for the central directory record, where the Unicode path field, if there
    // is one, is looked for.
    std::string extra;
    std::string expected; // UTF-8
};

// Called twice by the test, once to build the archive and once for the expectations, so it must
// give the same rows in the same order each time.
std::vector<NameRow> name_rows()
{
    using raw_zip::unicode_path_field;
    // A name that fails the UTF-8 test is converted as a whole from CP-437: the byte 82 is é
    // there, U+00E9, and comes out as C3 A9. Names holding a NUL are given with their length,
    // since a literal would end at it. Literals are split where the next character would join the
    // escape: \x01 followed by b would be read as \x01b, and \0 followed by 3 as \03.
    return {
        {"ASCII", "OEBPS/content.opf", 0, "", "OEBPS/content.opf"},
        {"UTF-8 without its flag", "caf\xC3\xA9.opf", 0, "", "caf\xC3\xA9.opf"},
        {"UTF-8 with its flag", "caf\xC3\xA9.opf", 0x800, "", "caf\xC3\xA9.opf"},
        {"CP-437", "caf\x82.opf", 0, "", "caf\xC3\xA9.opf"},
        {"CP-437 upper half", std::string("\x80\xE1\xFF", 3), 0, "", "\xC3\x87\xC3\x9F\xC2\xA0"},
        {"control byte makes it CP-437", "a\x01" "b", 0, "", "a\xE2\x98\xBA" "b"},
        {"tab, line feed, carriage return stay", "a\tb\nc\rd", 0, "", "a\tb\nc\rd"},
        {"DEL is ASCII", "a\x7F", 0, "", "a\x7F"},
        {"NUL reads as a space", std::string("a\0b", 3), 0, "", "a b"},
        {"NUL and CP-437", std::string("a\0\x82", 3), 0, "", "a \xC3\xA9"},
        {"overlong UTF-8 passes", "\xC0\x80", 0, "", "\xC0\x80"},
        {"surrogate passes", "\xED\xA0\x80", 0, "", "\xED\xA0\x80"},
        {"five-byte lead is CP-437", "\xF8\x88\x80\x80\x80", 0, "", "\xC2\xB0\xC3\xAA\xC3\x87\xC3\x87\xC3\x87"},
        {"cut sequence is CP-437", "ab\xC3", 0, "", "ab\xE2\x94\x9C"},
        {"Unicode path field", "plain.opf", 0, unicode_path_field("plain.opf", "unicod\xC3\xA9.opf"),
         "unicod\xC3\xA9.opf"},
        {"Unicode path field over CP-437", "caf\x82", 0, unicode_path_field("caf\x82", "cp\xC3\xA9"), "cp\xC3\xA9"},
        {"Unicode path field with the UTF-8 flag", "flagged", 0x800, unicode_path_field("flagged", "other"), "other"},
        {"Unicode path field of another name", "plain.opf", 0, unicode_path_field("other.opf", "x.opf"), "plain.opf"},
        {"Unicode path field of version 2", "v2", 0, unicode_path_field("v2", "x", 2), "v2"},
        {"Unicode path field not UTF-8", "u1", 0, unicode_path_field("u1", "bad\x82"), "u1"},
        {"Unicode path field empty", "u2", 0, unicode_path_field("u2", ""), "u2"},
        {"Unicode path field CRC over the spaced name", std::string("u\0" "3", 3), 0,
         unicode_path_field("u 3", "three"), "three"},
        {"first Unicode path field counts", "two", 0,
         unicode_path_field("two", "first") + unicode_path_field("two", "second"), "first"},
    };
}

// Puts every row into one archive and compares the names by position, which checks the directory
// order along with the conversion.
TEST(ZipNames, AsLibzipGivesThem)
{
    raw_zip::Archive archive;
    for (const NameRow &row : name_rows()) {
        // The content is a placeholder; only names are compared here.
        raw_zip::Entry entry = stored(row.raw, "x");
        entry.flags = row.flags;
        entry.central_extra = row.extra;
        archive.entries.push_back(entry);
    }
    const std::string path = write_archive("names", raw_zip::build(archive));
    // This local list hides the function ours() for the rest of the test.
    const auto ours = our_names(path);
    const auto theirs = libzip_names(path);
    const auto rows = name_rows();
    // The sizes must match before the loop indexes the lists. An archive refused by either reader
    // gives an empty list and stops the test here.
    ASSERT_EQ(ours.size(), rows.size());
    ASSERT_EQ(theirs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Each side is held to the written expectation instead of to the other, so a failure shows
        // which of the two departs from it.
        EXPECT_EQ(ours[i], rows[i].expected);
        EXPECT_EQ(theirs[i], rows[i].expected);
    }
}

// Every byte value alone among ASCII, and next to a byte that makes the
// name CP-437: the whole code page and the UTF-8 test, against libzip.
TEST(ZipNames, EveryByteAsLibzipGivesIt)
{
    // Byte b gives entries 2b and 2b + 1, so a mismatch at index 390 comes from byte 195, or C3,
    // in its first form.
    raw_zip::Archive archive;
    for (int byte = 0; byte < 256; ++byte) {
        archive.entries.push_back(stored(std::string("a") + static_cast<char>(byte), "x"));
        // FF occurs in no UTF-8 sequence, so this form forces the CP-437 conversion even for bytes
        // that would otherwise pass as ASCII.
        archive.entries.push_back(stored(std::string("b") + static_cast<char>(byte) + "\xFF", "x"));
    }
    const std::string path = write_archive("bytes", raw_zip::build(archive));
    const auto theirs = libzip_names(path);
    // 256 bytes in two forms. Without this check two empty lists would compare as equal and the
    // test would pass on an archive that neither side opened.
    ASSERT_EQ(theirs.size(), 512u);
    EXPECT_EQ(our_names(path), theirs);
}

// Checks the test behind the name conversion on its own. It looks at lead bytes and the number of
// continuation bytes, not at the value: F7 BF BF BF passes though it would encode 1FFFFF, beyond
// the last code point 10FFFF. Control bytes other than tab, line feed and carriage return fail,
// the NUL included, and that sends a name to CP-437.
TEST(ZipNames, LenientUtf8)
{
    const struct {
        std::string bytes;
        bool utf8;
    } rows[] = {
        {"", true},          {"plain", true},        {"\xC3\xA9", true},         {"\xF7\xBF\xBF\xBF", true},
        {"\x80", false},     {"\xC3", false},        {"\xE2\x82", false},        {"\xC3\x41", false},
        {"\x1F", false},     {std::string(1, '\0'), false}, {"\xFF", false},
    };
    // The NUL row is built with std::string(1, '\0') because a literal would give the empty
    // string, which is the first row and has the opposite result.
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        const auto *data = reinterpret_cast<const std::uint8_t *>(row.bytes.data());
        EXPECT_EQ(zip::is_lenient_utf8({data, row.bytes.size()}), row.utf8);
    }
}

// ---- Lookups --------------------------------------------------------------

TEST(ZipLookup, ExactThenFoldedFirstOfDuplicates)
{
    raw_zip::Archive archive;
    // Each entry's data is its index, so the bytes read tell which entry a lookup picked, even
    // among equal names. a.opf and A.OPF stand for the two spellings of one name, where each must
    // find itself whichever comes first.
    archive.entries = {stored("x/Other", "0"), stored("CAF\x82.OPF", "1"), stored("Dup.Opf", "2"),
                       stored("dup.opf", "3"), stored("dup.opf", "4"), stored("a.opf", "5"), stored("A.OPF", "6"),
                       stored(std::string("N\0l", 3), "7"), stored("plain", "8"), stored("t\tb", "9")};
    // Index 8 is "plain"; an entry inserted before it would put the field on another name, which
    // the field's checksum would then not match.
    archive.entries[8].central_extra = raw_zip::unicode_path_field("plain", "Uni\xC3\xA9");
    const std::string path = write_archive("lookups", raw_zip::build(archive));
    const struct {
        std::string name;
        std::optional<std::string> data;
    } rows[] = {
        {"CAF\xC3\xA9.OPF", "1"},   // the CP-437 name in UTF-8
        {"caf\xC3\xA9.opf", "1"},   // ASCII letters folded, é as it is
        {"CAF\xC3\x89.OPF", std::nullopt}, // É is not é: only ASCII folds
        {"CAF\x82.OPF", std::nullopt},     // the raw bytes are not the name
        {"CAF", std::nullopt},
        {"dup.opf", "3"},           // exact beats the earlier folded match; first of two
        {"DUP.OPF", "2"},           // folded: the first in the directory
        {"A.OPF", "6"},
        {"a.opf", "5"},
        {"x/other", "0"},
        {"other", std::nullopt},
        {"", std::nullopt},
        {"N l", "7"},               // NUL read as a space
        {"n L", "7"},
        {"N", std::nullopt},        // the name does not end at its NUL
        {"Uni\xC3\xA9", "8"},       // the Unicode path field's name
        {"uNI\xC3\xA9", "8"},
        {"plain", std::nullopt},    // not the raw name it replaces
        {"t\tb", "9"},
        {"T\tB", "9"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.name));
        // A row without data expects a missing entry in an archive that opened, not just any
        // failure.
        const Result expected = row.data ? Result{Outcome::read, *row.data} : Result{Outcome::missing, {}};
        EXPECT_EQ(ours(path, row.name), expected);
        // The same expectation for libzip shows that the exact-then-folded order is shared by the
        // reference and is not only the reader's own rule.
        EXPECT_EQ(libzips(path, row.name), expected);
    }
}

TEST(ZipLookup, FirstNameEndingInDirectoryOrder)
{
    // The entries are empty because only their names matter. The expected value keeps the
    // directory's spelling: B/Book.OpF comes back as written, not folded, and before the later
    // c.opf. The look-alikes each miss in their own way: an ending too early, an extra letter, no
    // dot.
    const struct {
        const char *name;
        std::vector<raw_zip::Entry> entries;
        std::optional<std::string> first;
    } rows[] = {
        {"look-alikes before", {stored("a.opf.bak", ""), stored("x.opfx", ""), stored("opf", ""), stored("B/Book.OpF", ""),
                                stored("c.opf", "")}, "B/Book.OpF"},
        {"none", {stored("a.txt", ""), stored("b.opf ", "")}, std::nullopt},
        {"CP-437 name", {stored("x.png", ""), stored("caf\x82.OPF", "")}, "caf\xC3\xA9.OPF"},
        {"NUL before the ending", {stored(std::string("a\0.opf", 6), "")}, "a .opf"},
        {"Unicode path field gives the ending", [] {
             // The lambda is called on the spot so that an entry with an extra field can be built
             // inside the table. The raw name ends in .txt and the field's name in .opf, so the
             // answer must be this entry and not z.opf.
             raw_zip::Entry entry = stored("content.txt", "");
             entry.central_extra = raw_zip::unicode_path_field("content.txt", "content.opf");
             return std::vector<raw_zip::Entry>{entry, stored("z.opf", "")};
         }(), "content.opf"},
        {"Unicode path field takes the ending away", [] {
             // The reverse case: the raw name ends in .opf, but the field renames the entry to
             // a.txt, so the search must go on to z.opf.
             raw_zip::Entry entry = stored("a.opf", "");
             entry.central_extra = raw_zip::unicode_path_field("a.opf", "a.txt");
             return std::vector<raw_zip::Entry>{entry, stored("z.opf", "")};
         }(), "z.opf"},
    };
    int count = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        raw_zip::Archive archive;
        archive.entries = row.entries;
        // The counter gives each row its own file, first-0.zip, first-1.zip and so on.
        const std::string path = write_archive("first-" + std::to_string(count++), raw_zip::build(archive));
        const auto directory = zip::Directory::open(path.c_str());
        ASSERT_TRUE(directory);
        EXPECT_EQ(directory->first_name_ending(".opf"), row.first);
        // What the lookup did with libzip: the first name that ends so.
        std::optional<std::string> theirs;
        for (const std::string &name : libzip_names(path)) {
            // The length is tested before the subtraction: for "opf", 3 - 4 would wrap around to a
            // huge position and substr would throw.
            if (name.size() >= 4 && equal_folded_ascii(name.substr(name.size() - 4), ".opf")) {
                theirs = name;
                break;
            }
        }
        EXPECT_EQ(theirs, row.first);
    }
}

// ---- Hostile archives -----------------------------------------------------

// An end record with no entries, to hide in a comment.
std::string empty_end_record()
{
    // The signature and 18 zero bytes make 22, the full size of an end record without a comment. A
    // reader that settled on this hidden record would see no entries and report a.opf as missing,
    // where the row expects it to be read.
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

// One altered archive and what looking up a.opf in it must give. Where libzip_reads_it is false,
// the reader and libzip must agree in full, bytes included.
struct HostileRow {
    const char *name;
    std::string zip;
    Outcome expected;       // looking up and reading a.opf
    bool libzip_reads_it;   // libzip gives the entry where we refuse it, on purpose
};

std::vector<HostileRow> hostile_rows()
{
    // The unaltered archive, from which the rows take their true offsets and sizes.
    const std::string good = raw_zip::build(book());
    // This holds for a row only while it leaves the bytes ahead of the directory as they are.
    // Changes to the comment or the end record do; changes to an entry's data need not.
    const std::uint32_t directory_at = raw_zip::directory_offset_of(good);
    // The low 32 bits of this are zero. Added to a correct value it gives one that would look
    // correct again if it were cut to 32 bits, so these rows fail in a reader that narrows a Zip64
    // value before checking it.
    const std::uint64_t four_gib = std::uint64_t{1} << 32;
    std::string broken_record = good;
    // A central record has 46 fixed bytes, followed here by the 8 of "mimetype", so the second
    // record begins 54 bytes into the directory.
    broken_record[directory_at + 46 + 8] = 'X'; // the second record's signature
    std::string huge_deflated = raw_zip::deflate_raw(std::string(1 << 16, 'a'));
    // The lambdas run while the table is being built, so capturing the locals above by reference
    // is sound.
    return {
        {"sound archive", good, Outcome::read, false},
        {"empty file", "", Outcome::refused, false},
        {"end record cut short", good.substr(0, good.size() - 1), Outcome::refused, false},
        {"directory and end record cut off", good.substr(0, directory_at), Outcome::refused, false},
        {"not an archive", std::string(300, 'Z'), Outcome::refused, false},
        // End records.
        {"comment", book_with([](raw_zip::Archive &a) { a.comment = "a comment"; }), Outcome::read, false},
        {"comment longer than the file", book_with([](raw_zip::Archive &a) {
             // Five bytes of comment with a declared length of 40 make the end record claim 35
             // bytes beyond the file.
             a.comment = "short";
             a.comment_length = 40;
         }), Outcome::refused, false},
        {"bytes after the comment", book_with([](raw_zip::Archive &a) {
             // The opposite of the row above: the record ends one byte before the file does, and
             // such a surplus is tolerated.
             a.comment = "c";
             a.comment_length = 0;
         }), Outcome::read, false},
        {"end record 65,536 bytes before the end", book_with([](raw_zip::Archive &a) { a.trailing = std::string(65536, '\0'); }),
         Outcome::read, false},
        {"end record 65,537 bytes before the end", book_with([](raw_zip::Archive &a) { a.trailing = std::string(65537, '\0'); }),
         Outcome::refused, false},
        {"end record signature in the comment", book_with([](raw_zip::Archive &a) { a.comment = "ab" + empty_end_record(); }),
         Outcome::read, false},
        {"sound end record in the comment of a broken one", book_with([&](raw_zip::Archive &a) {
             // The directory has two records, so a count of 5 makes the real end record unsound
             // and the search has to go on to the hidden one.
             a.count_here = a.count_total = 5;
             // The hidden record names the directory's first record only: mimetype.
             std::string hidden("PK\x05\x06\0\0\0\0\x01\0\x01\0", 12);
             // The length of one central record: 46 fixed bytes and the 8 of its name. The offset
             // stays right because the comment lies behind the directory and does not move it.
             const std::uint32_t size = 46 + 8, offset = directory_at;
             // ZIP numbers are stored low byte first: 54 becomes 36 00 00 00.
             for (int i = 0; i < 4; ++i) hidden += static_cast<char>((size >> (8 * i)) & 0xFF);
             for (int i = 0; i < 4; ++i) hidden += static_cast<char>((offset >> (8 * i)) & 0xFF);
             // The last two bytes are the hidden record's own comment length and bring it to 22
             // bytes. The archive then opens with mimetype alone, hence a missing entry and not a
             // refusal.
             a.comment = hidden + std::string(2, '\0');
         }), Outcome::missing, false},
        {"second disk", book_with([](raw_zip::Archive &a) { a.disk = a.directory_disk = 1; }), Outcome::refused, false},
        {"directory on another disk", book_with([](raw_zip::Archive &a) { a.directory_disk = 1; }), Outcome::refused, false},
        {"entry counts differ", book_with([](raw_zip::Archive &a) { a.count_here = 1; }), Outcome::refused, false},
        {"more entries than records", book_with([](raw_zip::Archive &a) { a.count_here = a.count_total = 3; }),
         Outcome::refused, false},
        {"fewer entries than records", book_with([](raw_zip::Archive &a) { a.count_here = a.count_total = 1; }),
         Outcome::refused, false},
        {"directory overlapping the end record", book_with([&](raw_zip::Archive &a) {
             // The directory starts where it should but would end 10 bytes inside the end record.
             a.directory_size = raw_zip::directory_size_of(good) + 10;
         }), Outcome::refused, false},
        {"directory shorter than its records", book_with([&](raw_zip::Archive &a) {
             // The last record would run 10 bytes past the declared end of the directory.
             a.directory_size = raw_zip::directory_size_of(good) - 10;
         }), Outcome::refused, false},
        {"directory past the file", book_with([&](raw_zip::Archive &a) { a.directory_offset = directory_at + 1000; }),
         Outcome::refused, false},
        {"directory offset 4 GiB on", book_with([&](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_offset = four_gib + directory_at;
         }), Outcome::refused, false},
        {"directory size 4 GiB on", book_with([&](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_size = four_gib + raw_zip::directory_size_of(good);
         }), Outcome::refused, false},
        {"bytes before the first entry", book_with([](raw_zip::Archive &a) { a.prefix = "#!/bin/sh\n"; }), Outcome::read, false},
        {"archive shifted without its offsets", "#!/bin/sh\n" + good, Outcome::refused, false},
        // Central records.
        {"record signature broken", broken_record, Outcome::refused, false},
        {"extra field cut short", opf_with([](raw_zip::Entry &e) { e.central_extra = "\x01\x02\x03"; }), Outcome::refused, false},
        {"extra field longer than the area", opf_with([](raw_zip::Entry &e) { e.central_extra = std::string("\x99\x99\x08\0abc", 7); }),
         Outcome::refused, false},
        {"unknown extra field", opf_with([](raw_zip::Entry &e) { e.central_extra = raw_zip::extra_field(0x9999, "abc"); }),
         Outcome::read, false},
        {"UTF-8 flag on a name that is not", book_with([](raw_zip::Archive &a) {
             // a.opf itself is sound here. One bad record anywhere in the directory refuses the
             // whole archive, so the lookup never starts.
             raw_zip::Entry bad = stored("caf\x82", "x");
             bad.flags = 0x800;
             a.entries.push_back(bad);
         }), Outcome::refused, false},
        {"UTF-8 flag on a comment that is not", book_with([](raw_zip::Archive &a) {
             // The UTF-8 flag covers the comment too, so a good name does not save the entry.
             raw_zip::Entry bad = stored("x", "x");
             bad.flags = 0x800;
             bad.comment = "bad\x82";
             a.entries.push_back(bad);
         }), Outcome::refused, false},
        {"duplicate names: the first", book_with([](raw_zip::Archive &a) { a.entries.push_back(deflated("a.opf", "second")); }),
         Outcome::read, false},
        // Zip64.
        {"Zip64 archive", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             for (raw_zip::Entry &e : a.entries) e.zip64 = true;
         }), Outcome::read, false},
        {"Zip64 records, plain end record fields", book_with([&](raw_zip::Archive &a) {
             // The plain end record carries the true values next to a Zip64 record. Both agree, so
             // the archive is accepted; the next row changes one count to show that they are
             // compared.
             a.zip64_end = true;
             a.count_here = a.count_total = 2;
             a.directory_offset = directory_at;
             a.directory_size = raw_zip::directory_size_of(good);
         }), Outcome::read, false},
        {"Zip64 count disagrees with the end record's", book_with([&](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.count_here = a.count_total = 2;
             a.zip64_count = 3;
         }), Outcome::refused, false},
        {"Zip64 end record fields without a locator", book_with([](raw_zip::Archive &a) {
             // FFFF and FFFFFFFF are the ZIP format's markers for "see the Zip64 record". With no
             // such record there is nothing to take the real values from.
             a.count_here = a.count_total = 0xFFFF;
             a.directory_size = a.directory_offset = 0xFFFFFFFF;
         }), Outcome::refused, false},
        {"Zip64 locator off by four", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             // The locator then points four bytes ahead of the Zip64 end record, where its
             // signature is not found.
             a.zip64_locator_shift = -4;
         }), Outcome::refused, false},
        {"Zip64 locator past itself", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_locator_shift = 1000;
         }), Outcome::refused, false},
        {"Zip64 locator 4 GiB on", book_with([&](raw_zip::Archive &a) {
             a.zip64_end = true;
             // Cut to 32 bits, the locator's offset would be the right one again.
             a.zip64_locator_shift = static_cast<std::int64_t>(four_gib);
         }), Outcome::refused, false},
        {"Zip64 end record signature broken", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_signature = 0x06064b51;
         }), Outcome::refused, false},
        // libzip does not look at these disk numbers; a second disk is
        // refused here as it is in the plain end record.
        {"Zip64 end record on a second disk", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_disk = 1;
         }), Outcome::refused, true},
        {"Zip64 count wrong", book_with([](raw_zip::Archive &a) {
             a.zip64_end = true;
             a.zip64_count = 5;
         }), Outcome::refused, false},
        {"Zip64 entry sizes without their extra field", opf_with([](raw_zip::Entry &e) {
             // The markers in an entry call for a Zip64 extra field. Without one the record cannot
             // be understood, which refuses the archive and not just the entry.
             e.declared_size = e.declared_compressed = 0xFFFFFFFF;
         }), Outcome::refused, false},
        {"Zip64 extra field too short", opf_with([](raw_zip::Entry &e) {
             e.declared_size = 0xFFFFFFFF;
             // A Zip64 size takes 8 bytes and the field offers 4.
             e.central_extra = raw_zip::extra_field(0x0001, std::string(4, '\0'));
         }), Outcome::refused, false},
        {"Zip64 entry 4 GiB long", opf_with([&](raw_zip::Entry &e) {
             e.zip64 = true;
             // The low 32 bits are the true size of 80, so only the full 64-bit value shows that
             // the entry is over the limit.
             e.declared_size = four_gib + package.size();
         }), Outcome::unreadable, false},
        // libzip reads a deflate stream as far as it goes: a compressed
        // size past the file does not matter while the stream ends inside.
        {"Zip64 entry 4 GiB compressed", opf_with([&](raw_zip::Entry &e) {
             e.zip64 = true;
             e.declared_compressed = four_gib + 10;
         }), Outcome::read, false},
        {"Zip64 stored entry 4 GiB compressed", book_with([&](raw_zip::Archive &a) {
             // Stored data has no end mark of its own, so unlike the deflated entry above it
             // depends on its compressed size and cannot be read past the file.
             a.entries[1] = stored("a.opf", package);
             a.entries[1].zip64 = true;
             a.entries[1].declared_compressed = four_gib + package.size();
         }), Outcome::unreadable, false},
        {"Zip64 local header 4 GiB on", opf_with([&](raw_zip::Entry &e) {
             e.zip64 = true;
             // a.opf's header is at 58, after mimetype's 30 + 8 + 20 bytes:
             // an offset cut to 32 bits would find it.
             e.local_offset = four_gib + 58;
         }), Outcome::unreadable, false},
        // Entries.
        {"CRC-32 wrong", opf_with([](raw_zip::Entry &e) { e.crc = 1; }), Outcome::unreadable, false},
        {"stored CRC-32 wrong", book_with([](raw_zip::Archive &a) {
             // The entry is replaced because book() deflates a.opf; this takes the checksum test
             // through the stored path as well.
             a.entries[1] = stored("a.opf", package);
             a.entries[1].crc = 1;
         }), Outcome::unreadable, false},
        {"deflated shorter than declared", opf_with([](raw_zip::Entry &e) { e.declared_size = package.size() + 1; }),
         Outcome::unreadable, false},
        {"deflated longer than declared", opf_with([](raw_zip::Entry &e) { e.declared_size = package.size() - 1; }),
         Outcome::unreadable, false},
        {"deflate stream cut", opf_with([](raw_zip::Entry &e) {
             e.compressed = raw_zip::deflate_raw(e.data).substr(0, 20);
         }), Outcome::unreadable, false},
        {"deflate stream followed by unused bytes", opf_with([](raw_zip::Entry &e) {
             // The compressed size includes the 6 extra bytes, but the stream marks its own end
             // before them and the 80 bytes come out whole.
             e.compressed = raw_zip::deflate_raw(e.data) + "unused";
         }), Outcome::read, false},
        {"deflate stream that is not one", opf_with([](raw_zip::Entry &e) { e.compressed = std::string(40, '\xFF'); }),
         Outcome::unreadable, false},
        {"deflated bigger than deflate can make", opf_with([](raw_zip::Entry &e) {
             e.declared_size = 1u << 20; // the limit, from 84 bytes
         }), Outcome::unreadable, false},
        {"declared over the limit", opf_with([&](raw_zip::Entry &e) {
             e.data = std::string(1 << 16, 'a');
             e.compressed = huge_deflated;
             // One byte over the limit, 1,048,577, is refused by the declared size, although the
             // stream holds only 65,536 bytes.
             e.declared_size = limit + 1;
         }), Outcome::unreadable, false},
        {"stored sizes differ", book_with([](raw_zip::Archive &a) {
             a.entries[1] = stored("a.opf", package);
             // 75 bytes compressed against 80 plain, which cannot both be true of stored data.
             a.entries[1].declared_compressed = package.size() - 5;
         }), Outcome::unreadable, false},
        {"compressed size past the file", opf_with([](raw_zip::Entry &e) { e.declared_compressed = 100000; }),
         Outcome::read, false},
        {"stored bytes past the file", book_with([](raw_zip::Archive &a) {
             a.entries[1] = stored("a.opf", package);
             // Both sizes are set alike, so the entry is not turned down for a difference between
             // them but for reaching past the end of the file.
             a.entries[1].declared_compressed = a.entries[1].declared_size = 100000;
         }), Outcome::unreadable, false},
        {"deflate stream cut, its compressed size running on", opf_with([&](raw_zip::Entry &e) {
             e.compressed = raw_zip::deflate_raw(e.data).substr(0, 20);
             // With this size the bytes that follow the 20 in the file count as part of the
             // stream, and they do not complete it.
             e.declared_compressed = 100000;
         }), Outcome::unreadable, false},
        {"encrypted", opf_with([](raw_zip::Entry &e) { e.flags = 1; }), Outcome::unreadable, false},
        {"strongly encrypted", opf_with([](raw_zip::Entry &e) { e.flags = 0x41; }), Outcome::unreadable, false},
        {"AES", opf_with([](raw_zip::Entry &e) {
             e.method = 99;
             e.flags = 1;
             // The field has to be well formed: the row after this one leaves it out, and there
             // the archive as a whole is refused instead of the entry.
             e.central_extra = raw_zip::extra_field(0x9901, std::string("\x02\0AE\x03\x08\0", 7));
         }), Outcome::unreadable, false},
        {"AES without its extra field", opf_with([](raw_zip::Entry &e) { e.method = 99; }), Outcome::refused, false},
        {"unknown method", opf_with([](raw_zip::Entry &e) { e.method = 50; }), Outcome::unreadable, false},
        // libzip inflates bzip2 too; no book uses it, and the reader has
        // stored and deflated entries only.
        {"bzip2", opf_with([](raw_zip::Entry &e) {
             e.method = 12;
             e.data = "<package/>";
             // The length of 51 is given because the data contains zero bytes, at the first of
             // which a plain literal would end.
             e.compressed = std::string("\x42\x5A\x68\x39\x31\x41\x59\x26\x53\x59\x64\xD6\xBA\x79\x00\x00\x00\x99"
                                        "\x80\x00\x00\x80\x05\x2A\x88\x40\x00\x20\x00\x22\x1A\x68\x3D\x42\x0C\x98"
                                        "\x8C\x74\x1A\x20\xF1\x77\x24\x53\x85\x09\x06\x4D\x6B\xA7\x90", 51);
         }), Outcome::unreadable, true},
        {"bzip2 that is not", opf_with([](raw_zip::Entry &e) {
             e.method = 12;
             // Neither side can read this one, so unlike the row above it is compared with libzip
             // in full.
             e.compressed = "BZh9 not bzip2 data";
         }), Outcome::unreadable, false},
        {"local header past the file", opf_with([](raw_zip::Entry &e) { e.local_offset = 99999; }), Outcome::unreadable, false},
        {"local header at the end of the file", opf_with([&](raw_zip::Entry &e) {
             // The header would begin inside the file, but its 30 fixed bytes would run 20 past
             // the end.
             e.local_offset = good.size() - 10;
         }), Outcome::unreadable, false},
        {"long local extra field", opf_with([](raw_zip::Entry &e) { e.local_extra = std::string(60000, 'x'); }),
         Outcome::read, false},
        // libzip takes the lengths of whatever it finds there.
        {"local header without its signature", opf_with([](raw_zip::Entry &e) { e.broken_local_signature = true; }),
         Outcome::unreadable, true},
    };
}

// Checks each row twice: against the pinned outcome, then against libzip. The first catches both
// readers drifting together, the second a change in what libzip does.
TEST(ZipHostile, RefusedOrReadAsLibzipDoes)
{
    int count = 0;
    for (const HostileRow &row : hostile_rows()) {
        SCOPED_TRACE(row.name);
        const std::string path = write_archive("hostile-" + std::to_string(count++), row.zip);
        const Result result = ours(path, "a.opf");
        EXPECT_EQ(result.outcome, row.expected) << outcome_name(result.outcome);
        if (result.outcome == Outcome::read) {
            // This holds for each row that expects a read, since none of them changes a.opf's
            // data; with duplicate names it proves that the first entry was taken.
            EXPECT_EQ(result.bytes, package);
        }
        const Result reference = libzips(path, "a.opf");
        if (row.libzip_reads_it) {
            // Only the outcome is checked here, because the reader refused the entry and has no
            // bytes to compare.
            EXPECT_EQ(reference.outcome, Outcome::read);
        } else {
            EXPECT_EQ(result, reference);
        }
    }
}

// Cut at every offset, the archive opens only where libzip's does, and
// every lookup agrees with libzip's.
TEST(ZipHostile, CutAtEveryOffsetAsLibzip)
{
    // The comment puts bytes behind the fixed part of the end record, so the cuts also fall inside
    // a comment.
    const std::string whole = book_with([](raw_zip::Archive &a) { a.comment = "comment"; });
    std::size_t opened = 0;
    // The bound is inclusive: the last round writes the uncut archive, and the first an empty
    // file.
    for (std::size_t keep = 0; keep <= whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        const std::string path = write_archive("cut", whole.substr(0, keep));
        // One deflated and one stored entry, so both ways of reading are compared at each cut.
        for (const char *name : {"a.opf", "mimetype"}) {
            const Result result = ours(path, name);
            EXPECT_EQ(result, libzips(path, name));
            // Counts lookups and not archives, so an archive that opens adds two.
            opened += result.outcome != Outcome::refused;
        }
    }
    // The comment may lose its last bytes before the end record does.
    EXPECT_GT(opened, 0u);
}

} // namespace
