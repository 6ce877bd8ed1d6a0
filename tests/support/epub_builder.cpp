// ZIP and EPUB fixtures written through libzip.
#include "epub_builder.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <unistd.h>
#include <zip.h>

namespace fixtures {
namespace {

// Drops an archive without writing it, so an exception between zip_open and a successful zip_close
// leaves nothing open.
struct ZipDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Frees a source only while no archive has taken it over.
struct SourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, SourceFree>;

std::filesystem::path &temp_root()
{
    static std::filesystem::path root;
    return root;
}

void remove_temp_root()
{
    // An exception leaving an exit handler would end the process through std::terminate, so errors
    // in the removal are swallowed.
    std::error_code ignored;
    if (!temp_root().empty()) std::filesystem::remove_all(temp_root(), ignored);
}

// The archive is null when it could not be opened. Otherwise its error text is copied here, before
// unwinding discards the archive.
[[noreturn]] void fail(const std::string &what, zip_t *archive)
{
    std::string message = "epub_builder: " + what;
    if (archive) message += std::string(": ") + zip_strerror(archive);
    throw std::runtime_error(message);
}

void add_entry(zip_t *archive, const ZipEntry &entry)
{
    // libzip reads the buffer at zip_close: the caller's entries outlive it.
    ZipSource source(zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0));
    // If this or the adding fails, the source is still held by the unique_ptr and is freed during
    // unwinding.
    if (!source) fail("cannot make a source for " + entry.name, archive);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) fail("cannot add " + entry.name, archive);
    static_cast<void>(source.release()); // the archive owns it now
    const zip_int32_t method = entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // The compression is set by the index that adding returned, so it must come after the entry is
    // in the archive.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0)
        fail("cannot set the compression of " + entry.name, archive);
}

} // namespace

std::filesystem::path temp_dir()
{
    static std::once_flag once;
    // If making the folder throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        temp_root() = make_temp_folder("bookinfo-test");
        // Registered after temp_root() has built its static path, so at exit the handler runs
        // before that path is destroyed.
        std::atexit(remove_temp_root);
    });
    return temp_root();
}

std::filesystem::path write_zip(const std::filesystem::path &path, const std::vector<ZipEntry> &entries)
{
    // An absolute path is used as it stands, so such a file is not removed at exit unless it lies
    // in the temporary folder.
    std::filesystem::path target = path.is_absolute() ? path : temp_dir() / path;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    int error = 0;
    ZipArchive archive(zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) fail("cannot create " + target.string(), nullptr);
    for (const ZipEntry &entry : entries) add_entry(archive.get(), entry);
    // The data is compressed and written here, so this is where most write errors show. On failure
    // libzip keeps the archive open, and the unique_ptr then discards it.
    if (zip_close(archive.get()) != 0) fail("cannot write " + target.string(), archive.get());
    static_cast<void>(archive.release()); // zip_close freed it
    // libzip writes no file for an archive without entries; tests still want one.
    if (entries.empty()) write_file(target, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    return target;
}

// The name goes into the attribute unescaped, so it must not contain a quote, an ampersand or a
// less-than sign.
std::string container_xml(const std::string &opf_name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"" +
           opf_name +
           "\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

std::filesystem::path write_epub(const std::filesystem::path &path, const std::string &opf, const std::string &opf_name,
                                 const std::vector<ZipEntry> &extra)
{
    // The EPUB container format wants the mimetype entry first and uncompressed. This vector
    // outlives the write_zip call, as libzip's use of its buffers requires.
    std::vector<ZipEntry> entries{
        {"mimetype", "application/epub+zip", true},
        {"META-INF/container.xml", container_xml(opf_name)},
        {opf_name, opf},
    };
    // A name that is already taken, such as a second mimetype, makes libzip refuse the entry, and
    // write_zip throws.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return write_zip(path, entries);
}

// Both bodies are inserted as raw XML, so the caller escapes them. The dc and opf prefixes are
// declared for the metadata, and the unique identifier resolves only if the metadata has an
// element with the id "id".
std::string package_document(const std::string &metadata, const std::string &manifest, const std::string &version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
           version +
           "\" unique-identifier=\"id\">\n"
           "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n" +
           metadata +
           "\n  </metadata>\n"
           "  <manifest>\n" +
           manifest +
           "\n  </manifest>\n"
           "  <spine/>\n"
           "</package>\n";
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("epub_builder: cannot read " + path.string());
    // These iterators read the raw characters, so whitespace and zero bytes are kept.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, const std::string &bytes)
{
    // A bare file name has an empty parent, which create_directories would report as an error.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("epub_builder: cannot write " + path.string());
}

} // namespace fixtures
