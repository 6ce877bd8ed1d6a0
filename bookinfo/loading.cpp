// Start-up and package loading. An archive whose central directory would
// keep libzip busy for long (zip_prescan.h) is refused before libzip opens
// it, with the message of one that cannot be opened. The package document is the one the
// container file META-INF/container.xml names, else the first entry, in
// the archive's index order, whose name ends in ".opf" in any letter case
// (package_document.h: the host library's cover lookup finds it the same
// way, so that the title and the cover come from one package document). It is read whole
// and its CRC checked, the archive is closed, the scan of every XML
// document refuses what would keep the parser busy for long or grow a
// huge tree, and
// libxml2 parses it for the metadata reader; the description is then
// flattened. Everything held along the way is
// released before the event loop starts.
#include "loading.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <libxml/parser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "description.h"
#include "fixed_text.h"
#include "inkview.h"
#include "metadata.h"
#include "package_document.h"
#include "zip_prescan.h"

char BookPath[1024];
HandlerListRecord HandlerList;
const ibitmap *BookCover;

using helpers::Failure;
using helpers::Result;

namespace {

struct PackageDocument {
    std::unique_ptr<char[]> bytes;
    zip_uint64_t size = 0;
};

Result<void> copy_path(int argc, char **argv)
{
    if (argc != 2) return Failure{"No epub file input."};
    const std::string_view path(argv[1]);
    // A cut path would name another file; a path that does not fit is
    // refused like one that cannot be opened.
    if (path.size() >= sizeof BookPath) return Failure{"Unable to open epub file."};
    text::assign(BookPath, path);
    return {};
}

// An archive whose directory would keep libzip busy for long (zip_prescan.h)
// is refused as one that cannot be opened.
Result<owned::ZipArchive> open_container(const char *path)
{
    if (!zip_prescan::scan_file(path).allowed) return Failure{"Unable to open epub file."};
    int error = 0;
    owned::ZipArchive archive(zip_open(path, ZIP_CHECKCONS, &error));
    if (!archive || error != 0) return Failure{"Unable to open epub file."};
    return archive;
}

// The package document's entry name.
Result<std::string> find_package_document(zip_t *archive)
{
    Result<std::string> found = epub_container::package_document_name(archive);
    if (!found) return Failure{"opf file not found in epub."};
    return found;
}

Result<PackageDocument> read_entry(zip_t *archive, const char *name)
{
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat(archive, name, 0, &info) == -1) return Failure{"Error when list file in epub."};
    const owned::ZipFile entry(zip_fopen(archive, name, ZIP_FL_UNCHANGED));
    if (!entry) return Failure{"Error opening file in epub."};
    // The size comes from the archive's directory: refuse an implausible
    // one before allocating it or inflating anything.
    if (!(info.valid & ZIP_STAT_SIZE) || info.size > package_document_limit) return Failure{"Memory allocation error."};
    PackageDocument document;
    document.size = info.size;
    document.bytes.reset(new (std::nothrow) char[document.size + 1]);
    if (!document.bytes) return Failure{"Memory allocation error."};
    const zip_int64_t read = zip_fread(entry.get(), document.bytes.get(), document.size);
    if (read < 0 || static_cast<zip_uint64_t>(read) != document.size) return Failure{"Error reading file in epub."};
    // libzip compares the entry's CRC only when a read meets the end of its
    // data, which a read of exactly the declared size never does: one more
    // read must find that end (0 bytes), and fails on a mismatch.
    char beyond;
    if (zip_fread(entry.get(), &beyond, 1) != 0) return Failure{"Error reading file in epub."};
    document.bytes[static_cast<std::size_t>(document.size)] = '\0'; // within the limit above
    return document;
}

Result<PackageDocument> read_package_document(const char *path)
{
    const Result<owned::ZipArchive> archive = open_container(path);
    if (!archive) return archive.failure();
    const Result<std::string> name = find_package_document(archive->get());
    if (!name) return name.failure();
    Result<PackageDocument> document = read_entry(archive->get(), name->c_str());
    if (document && document->size == 0) return Failure{"opf file not found in epub."}; // empty counts as missing
    return document; // the archive closes here: nothing else is read from it
}

Result<void> read_metadata(const PackageDocument &document)
{
    // The document is in memory, so its size fits in a size_t on every target.
    const std::string_view markup(document.bytes.get(), static_cast<std::size_t>(document.size));
    if (!package_document_parseable(markup)) return Failure{"Failed to parse file in epub."};
    owned::silence_xml_errors();
    {
        const owned::XmlDocument tree(
            xmlReadMemory(document.bytes.get(), static_cast<int>(document.size), "noname.xml", nullptr, 0));
        if (!tree) return Failure{"Failed to parse file in epub."};
        collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
    }
    return {};
}

Result<void> flatten()
{
    if (text::empty(BookMetadata.description)) return {};
    switch (flatten_description()) {
    case FlattenStatus::done: return {};
    case FlattenStatus::expression_failed: return Failure{"Could not compile regular expression."};
    case FlattenStatus::parse_failed: return Failure{"Failed to parse description."};
    }
    return {};
}

} // namespace

LoadResult load_package(int argc, char **argv) noexcept
{
    if (LoadResult path = copy_path(argc, argv); !path) return path;
    LoadResult read;
    {
        const Result<PackageDocument> document = read_package_document(BookPath);
        read = document ? read_metadata(*document) : document.failure();
    } // the buffer goes after the parsed document
    if (read) read = flatten();
    // Once, when both readers (the package's XML, the description's HTML)
    // are done with.
    xmlCleanupParser();
    return read;
}

void fetch_cover(const char *path) noexcept
{
    const ibitmap *cover = GetBookCover(path, 120, 160);
    BookCover = cover ? cover : &placeholder_cover;
}

void split_handler_list(const char *programs) noexcept
{
    if (!programs || !*programs) return;
    const std::string_view list(programs);
    HandlerList.count = 0;
    std::size_t consumed = 0;
    while (consumed < list.size()) {
        const std::string_view rest = list.substr(consumed);
        const std::string_view name = rest.substr(0, rest.find(','));
        consumed += name.size() + 1;
        if (HandlerList.count >= static_cast<int>(std::size(HandlerList.names))) continue;
        if (name.size() >= sizeof HandlerList.names[0]) continue;
        text::assign(HandlerList.names[HandlerList.count], name);
        ++HandlerList.count;
    }
}

namespace {

// libzip turns each entry's DOS time into a time_t with mktime when it opens
// the archive, and glibc, when TZ is unset, looks at the system's zone file
// again on every call: a stat per entry. Naming that same file, which is
// what an unset TZ stands for, has it read once. Entry times are never shown; TZ is unset again when loading
// ends, so that applications started later see the environment as it was.
struct SystemZoneNamed {
    bool named = std::getenv("TZ") == nullptr && setenv("TZ", ":/etc/localtime", 0) == 0;
    SystemZoneNamed() = default;
    SystemZoneNamed(const SystemZoneNamed &) = delete;
    SystemZoneNamed &operator=(const SystemZoneNamed &) = delete;
    ~SystemZoneNamed()
    {
        if (named) unsetenv("TZ");
    }
};

} // namespace

LoadResult load_book(int argc, char **argv) noexcept
{
    const SystemZoneNamed zone;
    LoadResult result = load_package(argc, argv);
    if (!result) return result;
    fetch_cover(BookPath);
    const InkFileType *type = FileType(BookPath);
    split_handler_list(type ? type->programs : nullptr);
    return result;
}
