// The scan over every XML document of the shared corpus that the system
// parses: package documents, container files and SVG pictures, inside the
// books and loose. None that libxml2 reads as well-formed is refused, and
// the count of those with an internal subset says how much of the
// allow-list real books use.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <zip.h>

#include "corpus.h"
#include "helpers/owners_xml.h"
#include "helpers/owners_zip.h"
#include "xml_prescan.h"

namespace {

void ignore_error(void *, const char *, ...) {}

bool is_parsed_document(const std::string &name)
{
    const auto ends = [&](const char *suffix) {
        const std::string tail(suffix);
        if (name.size() < tail.size()) return false;
        for (std::size_t i = 0; i < tail.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - tail.size() + i])) != tail[i]) return false;
        return true;
    };
    return ends(".opf") || ends("container.xml") || ends(".svg");
}

bool well_formed(const std::string &text)
{
    xmlSetGenericErrorFunc(nullptr, ignore_error);
    const owned::XmlDocument tree(xmlReadMemory(text.data(), static_cast<int>(text.size()), "noname.xml", nullptr,
                                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    return tree != nullptr;
}

struct Document {
    std::string name;
    std::string text;
};

std::vector<Document> documents_in(const std::filesystem::path &book)
{
    std::vector<Document> documents;
    int error = 0;
    const owned::ZipArchive archive(zip_open(book.c_str(), ZIP_RDONLY, &error));
    if (!archive) return documents;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        zip_stat_t stat;
        if (!name || !is_parsed_document(name) ||
            zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || stat.size > (16u << 20))
            continue;
        const owned::ZipFile file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) continue;
        std::string text(static_cast<std::size_t>(stat.size), '\0');
        if (zip_fread(file.get(), text.data(), text.size()) != static_cast<zip_int64_t>(text.size())) continue;
        documents.push_back({book.string() + ":" + name, std::move(text)});
    }
    return documents;
}

TEST(XmlPrescanCorpus, NoWellFormedDocumentIsRefused)
{
    REQUIRE_CORPUS("epub");
    std::size_t scanned = 0, with_doctype = 0, with_subset = 0, refused = 0;
    std::uint64_t most_work = 0;
    std::string costliest;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus::root() / "epub")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        std::vector<Document> documents;
        if (is_parsed_document(name)) {
            std::FILE *file = std::fopen(entry.path().c_str(), "rb");
            ASSERT_NE(file, nullptr) << entry.path();
            std::string text;
            char buffer[65536];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
            std::fclose(file);
            documents.push_back({entry.path().string(), std::move(text)});
        } else if (std::tolower(static_cast<unsigned char>(name.back())) == 'b') { // .epub, .ePub
            documents = documents_in(entry.path());
        }
        for (const Document &document : documents) {
            ++scanned;
            const xml_prescan::Report report = xml_prescan::scan(document.text);
            with_subset += report.internal_subset;
            if (report.allowed && report.parser_work > most_work) {
                most_work = report.parser_work;
                costliest = document.name;
            }
            with_doctype += document.text.find("<!DOCTYPE") != std::string::npos;
            if (!xml_prescan::parseable(report)) {
                ++refused;
                EXPECT_FALSE(well_formed(document.text))
                    << document.name << " is refused (" << (report.reason ? report.reason : "attributes") << ")";
            }
        }
    }
    EXPECT_GT(scanned, 300u) << "the corpus's package documents were not found";
    std::printf(
        "%zu documents scanned: %zu with a document type declaration, %zu with an internal subset, %zu refused\n",
        scanned, with_doctype, with_subset, refused);
    std::printf("the costliest, %s, estimated at %.4f of the parser's budget\n", costliest.c_str(),
                static_cast<double>(most_work) / static_cast<double>(xml_prescan::parser_work_limit));
    RecordProperty("documents", static_cast<int>(scanned));
    RecordProperty("with_internal_subset", static_cast<int>(with_subset));
}

} // namespace
