// The loading core on EPUBs built by the tests: each fatal message, the
// rule that finds the package document, what reaches the records, the
// guards on sizes, and the split of the registered applications.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookinfo.h"
#include "description.h"
#include "epub_builder.h"
#include "hostile_packages.h"
#include "loading.h"

namespace {

using fixtures::ZipEntry;

// The loader writes to globals and the cases share one process. Without this, a row that fails to
// load could still show the title "Found" left by the row before it.
void reset_records()
{
    std::memset(BookPath, 0, sizeof BookPath);
    std::memset(&HandlerList, 0, sizeof HandlerList);
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    std::memset(DescriptionText, 0, sizeof DescriptionText);
    text_pending = 0;
    BookCover = nullptr;
}

// Builds the arguments as main receives them: writable strings, a null pointer after the last, and
// a count that leaves the null out. The pointers are taken once storage is complete, since a later
// reallocation would invalidate them.
LoadResult load(const std::vector<std::string> &arguments)
{
    std::vector<std::string> storage = arguments;
    std::vector<char *> argv;
    for (std::string &argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return load_package(static_cast<int>(arguments.size()), argv.data());
}

LoadResult load_path(const std::filesystem::path &path) { return load({"bookinfo", path.string()}); }

std::string opf(const std::string &metadata)
{
    return fixtures::package_document(metadata,
                                      "<item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>");
}

// The title tells which document was read: a case with several candidates expects "Found" from
// this one, while the others hold "<broken", which fails to parse.
const std::string titled = opf("<dc:title>Found</dc:title>");

std::filesystem::path zip_of(const char *name, const std::vector<ZipEntry> &entries)
{
    return fixtures::write_zip(std::string(name) + ".epub", entries);
}

// Byte surgery on a written archive, for containers libzip would not write.
// The package document, then an empty entry of each name.
std::vector<ZipEntry> names_beside(const std::string &opf_name, const std::vector<std::string> &names)
{
    // The package document comes first and is not counted among the names: 4,096 names make an
    // archive of 4,097 entries.
    std::vector<ZipEntry> entries = {{opf_name, titled, false}};
    for (const std::string &name : names) entries.push_back({name, "", true});
    return entries;
}

// The patch changes bytes in place and has to keep the length, because the archive's directory
// stores offsets. The patches below find the first entry's headers, so the entry to damage is
// listed first.
std::filesystem::path patched(const char *name, const std::vector<ZipEntry> &entries, void (*patch)(std::string &bytes))
{
    std::filesystem::path path = zip_of(name, entries);
    std::string bytes = fixtures::read_file(path);
    patch(bytes);
    fixtures::write_file(path, bytes);
    return path;
}

// Offsets of a local header (PK\3\4) and of a central header (PK\1\2) of
// the first entry; fields: method at 8 and 10, names at 30 and 46.
std::size_t local_header(const std::string &bytes) { return bytes.find(std::string("PK\3\4", 4)); }
// Like local_header, this takes the first match, so the archive needs at least one entry and the
// entry's data must not contain the signature.
std::size_t central_header(const std::string &bytes) { return bytes.find(std::string("PK\1\2", 4)); }

// Flipping bit 0x20 changes the case of an ASCII letter: "content.opf" becomes "Content.opf" in
// the local header while the central one keeps the old name, and the two disagree.
void rename_in_local_header_only(std::string &bytes) { bytes[local_header(bytes) + 30] ^= 0x20; }

void unsupported_method(std::string &bytes)
{
    // Both headers get the same method, so the archive still passes the checks on opening and the
    // failure comes only when the entry itself is opened.
    bytes[local_header(bytes) + 8] = 6; // implode: libzip cannot read it
    bytes[central_header(bytes) + 10] = 6;
}

void broken_deflate_data(std::string &bytes)
{
    // The entry's data starts after the 30 fixed bytes, the name (length at 26) and the extra
    // field (length at 28). For "content.opf" without an extra field that is 30 + 11 + 0 = 41
    // bytes from the header. Lengths are little-endian, and the unsigned casts keep bytes from
    // 0x80 up from turning negative.
    const std::size_t header = local_header(bytes);
    const auto field = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[header + at]) |
                                        static_cast<unsigned char>(bytes[header + at + 1]) << 8);
    };
    // First block: final, of the reserved type 11.
    bytes[header + 30 + field(26) + field(28)] = static_cast<char>(0xFF);
}

// The CRC-32 of the first entry, in both of its headers (they must agree,
// or the consistency checks refuse the archive on opening).
void wrong_crc(std::string &bytes)
{
    // The data itself is left intact, so the mismatch can only be noticed once the entry has been
    // read to its end.
    bytes[local_header(bytes) + 14] ^= 0x01;
    bytes[central_header(bytes) + 16] ^= 0x01;
}

// The arguments come from a function, so a row's files are written when the row runs, not while
// the table is being initialised. The title is compared for failing rows too, where "" means that
// nothing reached the record.
struct LoadCase {
    const char *name;
    std::vector<std::string> (*arguments)();
    const char *message; // null: loaded
    const char *title;   // BookMetadata.title once loaded
};

std::vector<std::string> book(const std::filesystem::path &path) { return {"bookinfo", path.string()}; }

const LoadCase load_cases[] = {
    {"no argument", [] { return std::vector<std::string>{"bookinfo"}; }, "No epub file input.", ""},
    {"two arguments",
     [] {
         // Neither file is created here: the count of arguments must be refused before any path is
         // opened, or the message would be the one for a file that cannot be opened.
         return std::vector<std::string>{"bookinfo", "a.epub", "b.epub"};
     },
     "No epub file input.", ""},
    {"missing file", [] { return book(fixtures::temp_dir() / "missing.epub"); }, "Unable to open epub file.", ""},
    {"not a ZIP archive",
     [] {
         const auto path = fixtures::temp_dir() / "text.epub";
         fixtures::write_file(path, "just some text, no archive at all\n");
         return book(path);
     },
     "Unable to open epub file.", ""},
    {"fails the consistency checks",
     [] {
         return book(patched("inconsistent", {{"content.opf", titled, true}}, rename_in_local_header_only));
     },
     "Unable to open epub file.", ""},
    {"path longer than 1023 bytes", [] { return book(std::string(1024, 'p')); }, "Unable to open epub file.", ""},
    // libzip would put every name in one chain of its name table.
    {"4,096 names of one hash value",
     [] { return book(zip_of("one-hash", names_beside("content.opf", hostile::names_of_one_hash(4'096)))); },
     "Unable to open epub file.", ""},
    {"2,048 names of one hash value",
     [] { return book(zip_of("half-one-hash", names_beside("content.opf", hostile::names_of_one_hash(2'048)))); },
     nullptr, "Found"},
    {"archive without entries", [] { return book(zip_of("empty", {})); }, "opf file not found in epub.", ""},
    {"names that only look like a package document",
     [] {
         // The entries hold a valid document, so accepting one of these names would show as a
         // successful load.
         return book(zip_of("lookalike", {{"a.opf.bak", titled}, {"opf", titled}, {"x.opfx", titled}}));
     },
     "opf file not found in epub.", ""},
    {"names ending in f that are no package document",
     [] {
         // The three broken entries come first, so a rule that looked only at the last letter
         // would pick one of them and fail to parse.
         return book(zip_of(
             "f-endings", {{"font.ttf", "<broken"}, {"a.opf.pdf", "<broken"}, {"F", "<broken"}, {"Book.OpF", titled}}));
     },
     nullptr, "Found"},
    {"any letter case and any folder",
     [] { return book(fixtures::write_epub("case.epub", titled, "OEBPS/Content.OPF")); }, nullptr, "Found"},
    {"the first of two package documents",
     [] {
         return book(zip_of("two", {{"x.opf", titled}, {"y.opf", "<broken"}}));
     },
     nullptr, "Found"},
    {"a later match after a broken one is never read",
     [] {
         // The choice is made by name alone: a parse failure does not send the loader on to the
         // next candidate.
         return book(zip_of("two-broken-first", {{"x.opf", "<broken"}, {"y.opf", titled}}));
     },
     "Failed to parse file in epub.", ""},
    // The cover lookup reads the same package document: its title and its
    // cover go together.
    {"the container file's rootfile before an earlier .opf entry",
     [] {
         // In archive order "a/first.opf" would win; the container file outranks that order.
         return book(zip_of("rooted", {{"META-INF/container.xml", fixtures::container_xml("b/second.opf")},
                                       {"a/first.opf", "<broken"},
                                       {"b/second.opf", titled}}));
     },
     nullptr, "Found"},
    {"a container file naming nothing there: the first .opf entry",
     [] {
         return book(zip_of("unrooted", {{"META-INF/container.xml", fixtures::container_xml("gone.opf")},
                                         {"a/first.opf", titled},
                                         {"b/second.opf", "<broken"}}));
     },
     nullptr, "Found"},
    {"empty package document",
     [] {
         // An entry of size zero counts as no package document, so the message differs from that
         // of a parse failure.
         return book(zip_of("zero", {{"content.opf", ""}}));
     },
     "opf file not found in epub.", ""},
    {"package document that is not well-formed",
     [] { return book(fixtures::write_epub("broken.epub", "<package><metadata>")); }, "Failed to parse file in epub.",
     ""},
    {"entry libzip cannot open",
     [] {
         return book(patched("method", {{"content.opf", titled, true}}, unsupported_method));
     },
     "Error opening file in epub.", ""},
    {"entry that does not inflate",
     [] {
         // The patch overwrites the first byte of a deflate stream, so this entry has to be
         // compressed; in a stored entry it would only alter a character of the text.
         return book(patched("deflate", {{"content.opf", titled + std::string(4000, ' ')}}, broken_deflate_data));
     },
     "Error reading file in epub.", ""},
    {"deflated package document whose CRC is wrong",
     [] {
         return book(patched("crc-deflated", {{"content.opf", titled}}, wrong_crc));
     },
     "Error reading file in epub.", ""},
    {"stored package document whose CRC is wrong",
     [] {
         return book(patched("crc-stored", {{"content.opf", titled, true}}, wrong_crc));
     },
     "Error reading file in epub.", ""},
    {"package document above 16 MiB",
     [] {
         // The size is over the limit by just the length of titled. White space after the root
         // element is well-formed, so nothing but the size guard refuses it, and as the spaces
         // deflate to very little, the guard has to look at the uncompressed size.
         return book(zip_of("bomb", {{"content.opf", titled + std::string(package_document_limit, ' ')}}));
     },
     "Memory allocation error.", ""},
};

TEST(LoadPackage, Outcomes)
{
    for (const LoadCase &row : load_cases) {
        SCOPED_TRACE(row.name);
        reset_records();
        const LoadResult result = load(row.arguments());
        if (row.message) {
            EXPECT_FALSE(result);
            EXPECT_EQ(result.reason(), row.message);
        } else {
            EXPECT_TRUE(result) << result.reason();
        }
        EXPECT_STREQ(BookMetadata.title, row.title);
    }
}

TEST(LoadPackage, PathIsCopiedUnchanged)
{
    reset_records();
    // 1023 bytes is the longest path that fits: it is opened, and kept whole.
    std::filesystem::path folder = fixtures::temp_dir();
    while (folder.string().size() < 1023 - 250) folder /= std::string(200, 'd');
    std::filesystem::create_directories(folder);
    // The subtractions are for the folder, the separator and ".epub". With a 20-byte temporary
    // folder the loop stops at 20 + 4 * 201 = 824, leaving 193 letters: 824 + 1 + 193 + 5 = 1023.
    // Steps of 200 letters and a rest of at most 244 keep each path component under the usual
    // 255-byte limit.
    const std::string name = std::string(1023 - folder.string().size() - 1 - 5, 'n') + ".epub";
    const std::filesystem::path path = folder / name;
    ASSERT_EQ(path.string().size(), 1023u);
    fixtures::write_epub(path, titled);
    EXPECT_TRUE(load_path(path));
    EXPECT_EQ(std::string(BookPath), path.string());
    EXPECT_STREQ(BookMetadata.title, "Found");
}

TEST(LoadPackage, DescriptionIsFlattenedOnlyWhenPresent)
{
    reset_records();
    ASSERT_TRUE(load_path(fixtures::write_epub("no-description.epub", titled)));
    EXPECT_STREQ(DescriptionText, "");

    reset_records();
    // The markup is escaped, so the parser hands it over as text. The record keeps the tags and
    // shrinks the line break and its spaces to one space; DescriptionText drops the tags and ends
    // each paragraph with a newline.
    const std::string described =
        opf("<dc:title>T</dc:title><dc:description>&lt;p&gt;One&lt;/p&gt;\n  &lt;p&gt;Two&lt;/p&gt;</dc:description>");
    ASSERT_TRUE(load_path(fixtures::write_epub("description.epub", described)));
    EXPECT_STREQ(DescriptionText, "One\nTwo\n");
    EXPECT_STREQ(BookMetadata.description, "<p>One</p> <p>Two</p>");
}

// Every prefix of a book is a container to survive: each ends in a defined
// result (under ASan: without reading outside any buffer).
TEST(LoadPackage, SurvivesTheBookCutAtEveryOffset)
{
    const std::string whole = fixtures::read_file(fixtures::write_epub(
        "whole.epub", opf("<dc:title>T</dc:title><dc:description>&lt;p&gt;D&lt;/p&gt;</dc:description>")));
    const std::filesystem::path cut = fixtures::temp_dir() / "cut.epub";
    // The archive's end record is the last thing in the file, so even a cut of one byte damages it
    // and no prefix may load.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        fixtures::write_file(cut, whole.substr(0, size));
        reset_records();
        const LoadResult result = load_path(cut);
        ASSERT_FALSE(result) << "a cut archive loaded at size " << size;
    }
    // The uncut bytes go through the same file and must load, which shows that the failures above
    // came from the cuts.
    reset_records();
    fixtures::write_file(cut, whole);
    EXPECT_TRUE(load_path(cut));
}

// null_list is a field of its own because a std::string cannot hold a null pointer; programs is
// ignored when it is set.
struct SplitCase {
    const char *name;
    std::string programs;
    bool null_list;
    std::vector<std::string> names;
};

std::vector<std::string> numbered(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("App" + std::to_string(i));
    return names;
}

// The comma is left out while the list is still empty, so an empty first name would lose its
// separator; the names of numbered() are not empty.
std::string joined(const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ",") + name;
    return list;
}

// A comma ends an entry, and what follows the last comma counts only if it is not empty: "a,b,,c,"
// gives four names and "," one empty name. A name of 128 bytes is left out whole, not cut, and the
// next name takes its place, so "b" is then at index 0.
const SplitCase split_cases[] = {
    {"two names", "a,b", false, {"a", "b"}},
    {"empty entries count, a trailing comma does not", "a,b,,c,", false, {"a", "b", "", "c"}},
    {"leading comma gives an empty first entry", ",a", false, {"", "a"}},
    {"a lone comma", ",", false, {""}},
    {"one name", "Reader", false, {"Reader"}},
    {"empty list", "", false, {}},
    {"no list", "", true, {}},
    {"names beyond fifty are dropped", joined(numbered(60)), false, numbered(50)},
    {"a name of 127 bytes is kept", std::string(127, 'k') + ",b", false, {std::string(127, 'k'), "b"}},
    {"a name of 128 bytes is dropped", std::string(128, 'l') + ",b", false, {"b"}},
    {"a very long name is dropped", "a," + std::string(100000, 'v') + ",c", false, {"a", "c"}},
};

TEST(SplitHandlerList, Entries)
{
    for (const SplitCase &row : split_cases) {
        SCOPED_TRACE(row.name);
        reset_records();
        split_handler_list(row.null_list ? nullptr : row.programs.c_str());
        std::vector<std::string> names;
        for (int i = 0; i < HandlerList.count; ++i) names.emplace_back(HandlerList.names[i]);
        EXPECT_EQ(names, row.names);
    }
}

// Loading names the system zone in TZ while it runs (see load_book) and
// leaves the environment as it found it: applications started later get it.
TEST(LoadBook, LeavesTheTimeZoneAsItFoundIt)
{
    struct Row {
        const char *name;
        const char *zone; // null: unset
    };
    // Unset and empty are separate rows because they mean different things to the C library: unset
    // gives the system's zone, "" gives UTC. Restoring one as the other would shift the local time
    // of programs started later.
    const Row rows[] = {{"unset", nullptr}, {"named", "Europe/Paris"}, {"empty", ""}};
    const std::string path = zip_of("zone", {{"content.opf", titled}}).string();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        reset_records();
        if (row.zone)
            setenv("TZ", row.zone, 1);
        else
            unsetenv("TZ");
        std::string program = "bookinfo", argument = path;
        char *argv[] = {program.data(), argument.data(), nullptr};
        EXPECT_TRUE(load_book(2, argv));
        const char *after = std::getenv("TZ");
        if (row.zone) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, row.zone);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
    // The last row leaves TZ set to "", so it is removed for the tests that follow in this
    // process.
    unsetenv("TZ");
}

TEST(FetchCover, PlaceholderWithoutACover)
{
    // The reset sets BookCover to null, so the comparison below can hold only if fetch_cover
    // assigned it.
    reset_records();
    fetch_cover((fixtures::temp_dir() / "no-cover.epub").c_str());
    EXPECT_EQ(BookCover, &placeholder_cover);
}

} // namespace
