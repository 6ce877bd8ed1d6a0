// The bookinfo program over every book of the shared corpus, headless: each
// run ends by itself with status 0 (loaded or refused with its message),
// with nothing on standard error but the device's echo of a refusal's
// message box, so no sanitizer report and no XML reader chatter either.
// And every book that names an author, in the OPF 2 or the EPUB 3 way,
// shows an author line.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <zip.h>

#include "c_resources.h"
#include "corpus.h"
#include "epub_builder.h"
#include "run_program.h"
#include "trace_reader.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> corpus_books()
{
    std::vector<std::string> books;
    std::error_code error;
    const std::filesystem::path folder = corpus::root() / "epub";
    if (!std::filesystem::is_directory(folder, error)) return books;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && extension == ".epub")
            books.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(books.begin(), books.end());
    return books;
}

const char *const fatal_messages[] = {
    "Unable to open epub file.",     "Could not compile regular expression.", "opf file not found in epub.",
    "Error when list file in epub.", "Error opening file in epub.",           "Memory allocation error.",
    "Error reading file in epub.",   "Failed to parse file in epub.",         "Failed to parse description.",
};

bool acceptable_errors(const std::string &errors)
{
    if (errors.empty()) return true;
    for (const char *message : fatal_messages)
        if (errors == std::string("Fatal error: ") + message + "\n") return true;
    return false;
}

class CorpusBook : public testing::TestWithParam<std::string> {};

TEST_P(CorpusBook, RunsToItsEnd)
{
    REQUIRE_CORPUS("epub");
    const std::filesystem::path book = corpus::root() / "epub" / GetParam();
    const fixtures::ProgramRun run = fixtures::run_program(
        {BOOKINFO_PROGRAM, book.string()}, {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()}}, 120s);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << "still running after two minutes";
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(acceptable_errors(run.errors)) << run.errors;
    if (!run.errors.empty()) std::cout << GetParam() << ": " << run.errors;
}

// --- what the package document says about its creators -------------------
// Read here on its own, with libzip and libxml2's XPath, as a check on the
// program: the first entry whose name ends in ".opf", as loading takes it.

struct ContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

bool ends_with_opf(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".opf") == 0;
}

// The package document's bytes; empty when there is none to read.
std::string package_document(const std::filesystem::path &book)
{
    int error = 0;
    const owned::ZipArchive archive(zip_open(book.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error));
    if (!archive) return {};
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
        if (!name || !ends_with_opf(name)) continue;
        zip_stat_t info;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0) return {};
        const owned::ZipFile entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
        if (!entry) return {};
        std::string bytes(static_cast<std::size_t>(info.size), '\0');
        if (zip_fread(entry.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) return {};
        return bytes;
    }
    return {};
}

// Names match by their local part, a prefix the document never declares
// included (libxml2 then keeps "dc:creator" whole).
std::string local_name_is(const std::string &name)
{
    return "(local-name()='" + name + "' or substring-after(name(),':')='" + name + "')";
}

std::vector<xmlNode *> select(xmlXPathContext *context, const std::string &expression)
{
    std::vector<xmlNode *> nodes;
    const std::unique_ptr<xmlXPathObject, ObjectFree> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), context));
    if (found && found->nodesetval)
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) nodes.push_back(found->nodesetval->nodeTab[i]);
    return nodes;
}

std::string trimmed_content(xmlNode *node)
{
    const owned::XmlString content(xmlNodeGetContent(node));
    std::string_view text = content ? reinterpret_cast<const char *>(content.get()) : "";
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The creator's role attribute, or its first role refinement; none when it
// states neither. A role stated empty is a role: it names no author.
std::optional<std::string> creator_role(xmlXPathContext *context, xmlNode *creator)
{
    for (xmlAttr *attribute = creator->properties; attribute; attribute = attribute->next) {
        const std::string_view name = reinterpret_cast<const char *>(attribute->name);
        if (name == "role" || (name.size() > 5 && name.substr(name.size() - 5) == ":role")) {
            const owned::XmlString value(xmlNodeListGetString(creator->doc, attribute->children, 1));
            return value ? reinterpret_cast<const char *>(value.get()) : "";
        }
    }
    const owned::XmlString id(xmlGetProp(creator, reinterpret_cast<const xmlChar *>("id")));
    const std::string_view id_text = id ? reinterpret_cast<const char *>(id.get()) : "";
    if (id_text.empty() || id_text.find('\'') != std::string_view::npos) return std::nullopt;
    const std::vector<xmlNode *> refinements =
        select(context, "(//*[" + local_name_is("meta") + " and @refines='#" + std::string(id_text) +
                            "' and @property='role'])[1]");
    if (refinements.empty()) return std::nullopt;
    return trimmed_content(refinements.front());
}

struct Creators {
    bool parsed = false;
    int named = 0;   // creator elements
    int authors = 0; // of them with a text and no role stated or the role "aut"
};

Creators read_creators(const std::filesystem::path &book)
{
    Creators creators;
    const std::string bytes = package_document(book);
    if (bytes.empty()) return creators;
    const owned::XmlDocument document(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "package.opf",
                                                    nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) return creators;
    creators.parsed = true;
    const std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(document.get()));
    for (xmlNode *creator : select(context.get(), "//*[" + local_name_is("creator") + "]")) {
        ++creators.named;
        const std::optional<std::string> role = creator_role(context.get(), creator);
        if ((!role || *role == "aut") && !trimmed_content(creator).empty()) ++creators.authors;
    }
    return creators;
}

// The page's four text boxes as the program drew them (title, authors,
// details, description); none when it drew no page.
std::vector<std::string> page_texts(const trace::Trace &trace)
{
    std::vector<std::string> texts;
    const std::vector<trace::Line> drawn = trace.calls("DrawTextRect");
    if (drawn.size() == 4)
        for (const trace::Line &line : drawn) texts.push_back(trace::unquote(line.arguments.at(4)));
    return texts;
}

std::string author_line(const trace::Trace &trace)
{
    const std::vector<std::string> texts = page_texts(trace);
    return texts.empty() ? "" : texts[1];
}

// The program on a corpus book, with the call trace read back.
trace::Trace run_with_trace(const std::filesystem::path &book, fixtures::ProgramRun &run,
                            const std::filesystem::path &config = fixtures::temp_dir() / "no-config")
{
    const std::filesystem::path trace_file =
        fixtures::temp_dir() / ("trace-" + std::to_string(std::hash<std::string>{}(book.string())));
    run = fixtures::run_program({BOOKINFO_PROGRAM, book.string()},
                                {{"INKVIEW_CONFIG", config.string()}, {"INKVIEW_TRACE", trace_file.string()}}, 120s);
    return trace::Trace::read(trace_file);
}

// A creator stated without role, or with the role "aut" as attribute or
// refinement, puts an author line on the page; creators who all carry other
// roles (editors, narrators) leave it empty.
TEST_P(CorpusBook, ShowsAnAuthorLineWhenACreatorIsAnAuthor)
{
    REQUIRE_CORPUS("epub");
    const std::filesystem::path book = corpus::root() / "epub" / GetParam();
    const Creators creators = read_creators(book);
    if (!creators.parsed) GTEST_SKIP() << "SKIPPED: no package document that parses";
    if (creators.named == 0) GTEST_SKIP() << "SKIPPED: its package document names no creator";
    fixtures::ProgramRun run;
    const trace::Trace trace = run_with_trace(book, run);
    ASSERT_TRUE(run.exited) << run.errors;
    const std::string authors = author_line(trace);
    if (creators.authors > 0)
        EXPECT_FALSE(authors.empty()) << creators.authors << " of " << creators.named << " creators are authors; "
                                      << run.errors;
    else
        EXPECT_EQ(authors, "") << "none of its " << creators.named << " creators is an author";
}

std::string test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = std::to_string(info.index) + "_" + info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Epub, CorpusBook, testing::ValuesIn(corpus_books()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusBook);

struct KnownBook {
    const char *book;
    const char *title;
    const char *authors;
    const char *detail; // a piece of the detail block
};

// Books whose package documents say it the EPUB 3 way: the main title among
// edition and collection titles, roles and series in refinements, an ISBN as
// a URN.
const KnownBook known_books[] = {
    {"idpf-epub3-samples/georgia-cfi.epub", "Georgia", "Various", "Language : en-US\n"},
    {"idpf-epub3-samples/moby-dick.epub", "Moby-Dick", "Herman Melville", "Publication : Harper & Brothers"},
    {"idpf-epub3-samples/regime-anticancer-arabic.epub", "Le Vrai R\xc3\xa9gime anti-cancer",
     "Pr David Khayat, Nathalie Hutter-Lardeau", "Translator : Marina Khalil Fayad\n"},
    {"idpf-epub3-samples/accessible_epub_3.epub", "Accessible EPUB 3", "Matt Garrish", "ISBN : 9781449328030\n"},
    {"standardebooks/arthur-conan-doyle_the-adventures-of-sherlock-holmes.epub", "The Adventures of Sherlock Holmes",
     "Arthur Conan Doyle", "Serie : Sherlock Holmes\nNumber : 3\n"},
};

TEST(CorpusBooks, KnownBooksShowTheirTitleAuthorsAndDetails)
{
    REQUIRE_CORPUS("epub");
    for (const KnownBook &known : known_books) {
        SCOPED_TRACE(known.book);
        fixtures::ProgramRun run;
        const std::vector<std::string> texts = page_texts(run_with_trace(corpus::root() / "epub" / known.book, run));
        ASSERT_EQ(texts.size(), 4u) << run.errors;
        EXPECT_EQ(texts[0], known.title);
        EXPECT_EQ(texts[1], known.authors);
        EXPECT_NE(texts[2].find(known.detail), std::string::npos) << texts[2];
    }
}

struct AccessibleBook {
    const char *book;
    const char *english; // the end of the detail block
    const char *french;
    // Lines of the block before that end, as they begin (a summary too long
    // to quote whole is checked by its start and its end).
    const char *english_before = "";
    const char *french_before = "";
};

// The books that declare their accessibility, and what their pages say of it.
const AccessibleBook accessible_books[] = {
    {"idpf-epub3-samples/WCAG.epub",
     "Language : en-US\n"
     "Reading : not fully readable aloud or in braille, pictures described, text can be enlarged\n"
     "Navigation : table of contents, headings, print page numbers\n"
     "Rich content : figures described in full\n",
     "Langue : en-US\n"
     "Lecture : pas entièrement lisible à voix haute ou en braille, images décrites, texte agrandissable\n"
     "Navigation : table des matières, titres, pagination de l’édition imprimée\n"
     "Contenus enrichis : figures décrites en détail\n"},
    {"standardebooks/arthur-conan-doyle_the-adventures-of-sherlock-holmes.epub",
     "Language : en-GB\n"
     "Reading : readable aloud or in braille, pictures described, text can be enlarged\n"
     "Conformance : WCAG 2.2 level AA, certified by Standard Ebooks\n"
     "Navigation : table of contents, headings\n"
     "Hazards : none\n"
     "Summary : This publication conforms to WCAG 2.2 Level AA.\n",
     "Langue : en-GB\n"
     "Lecture : lisible à voix haute ou en braille, images décrites, texte agrandissable\n"
     "Conformité : WCAG 2.2 niveau AA, certifiée par Standard Ebooks\n"
     "Navigation : table des matières, titres\n"
     "Risques : aucun\n"
     "Accessibilité : This publication conforms to WCAG 2.2 Level AA.\n"},
    {"idpf-epub3-samples/accessible_epub_3.epub", " with conformance to WCAG 2.0 Level AA. The\u2026\n",
     " with conformance to WCAG 2.0 Level AA. The\u2026\n",
     "Conformance : WCAG 2.0 level AA, certified by Matt Garrish\n"
     "Navigation : table of contents\n"
     "Hazards : none\n"
     "Summary : This EPUB Publication meets the requirements of the EPUB Accessibility ",
     "Conformité : WCAG 2.0 niveau AA, certifiée par Matt Garrish\n"
     "Navigation : table des matières\n"
     "Risques : aucun\n"
     "Accessibilité : This EPUB Publication meets the requirements of the EPUB Accessibility "},
    {"epub-rs/tests/docs/fatbf.epub",
     "Reading : readable aloud or in braille, text can be enlarged\n"
     "Conformance : WCAG 2.2 level AA\n"
     "Navigation : headings\n"
     "Summary : The publication contains structural and page navigation. The publication meets WCAG 2.0 Level AA.\n",
     "Lecture : lisible à voix haute ou en braille, texte agrandissable\n"
     "Conformité : WCAG 2.2 niveau AA\n"
     "Navigation : titres\n"
     "Accessibilité : The publication contains structural and page navigation. The publication meets WCAG 2.0 "
     "Level AA.\n"},
};

TEST(CorpusBooks, BooksThatDeclareTheirAccessibilityShowIt)
{
    REQUIRE_CORPUS("epub");
    const std::filesystem::path french = fixtures::temp_dir() / "french-config";
    fixtures::write_file(french, "language = fr\n");
    for (const AccessibleBook &known : accessible_books) {
        SCOPED_TRACE(known.book);
        fixtures::ProgramRun run;
        const std::vector<std::string> english = page_texts(run_with_trace(corpus::root() / "epub" / known.book, run));
        ASSERT_EQ(english.size(), 4u) << run.errors;
        EXPECT_TRUE(english[2].ends_with(known.english)) << english[2];
        EXPECT_NE(english[2].find(known.english_before), std::string::npos) << english[2];
        const std::vector<std::string> in_french =
            page_texts(run_with_trace(corpus::root() / "epub" / known.book, run, french));
        ASSERT_EQ(in_french.size(), 4u) << run.errors;
        EXPECT_TRUE(in_french[2].ends_with(known.french)) << in_french[2];
        EXPECT_NE(in_french[2].find(known.french_before), std::string::npos) << in_french[2];
    }
}

TEST(CorpusBooks, Present)
{
    REQUIRE_CORPUS("epub");
    EXPECT_FALSE(corpus_books().empty());
}

} // namespace
