// Time and peak memory of loading hostile books. The first table loads
// package documents: each book is written once, then loaded by a fresh
// copy of this program (so that the peak resident size is the load's own,
// not the parent's), beside a small ordinary book loaded the same way in
// the same run (the floor). The second runs the bookinfo program itself on
// whole books (package document, cover lookup with its helper programs,
// page) until its empty event script ends it, and gives its own peak and
// the largest peak of any process of the run (the kernel keeps only that
// for descendants); their sum bounds what the run held at once. A run still going after the time limit is killed and shown as
// such.
//
//     hostile_load_bench [FOLDER] [LIMIT_SECONDS] [BOOKINFO]
//
// BOOKINFO: another build's program for the second table (its helpers
// beside it in that build), to compare before and after a change.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include "c_resources.h"
#include "epub_builder.h"
#include "hostile_covers.h"
#include "hostile_packages.h"
#include "loading.h"

namespace {

struct Book {
    const char *name;
    std::string (*document)();
};

const Book books[] = {
    {"floor: ordinary book",
     [] { return hostile::package("<dc:description>&lt;p&gt;Short.&lt;/p&gt;</dc:description>"); }},
    {"1: 100 KB entity x 1,600 in dc:description", [] { return hostile::entity_description(100'000, 1'600); }},
    {"1: 100 KB entity x 150,000 in dc:description", [] { return hostile::entity_description(100'000, 150'000); }},
    {"1: 100 KB entity x 1,600 in a content attribute",
     [] { return hostile::entity_content_attribute(100'000, 1'600); }},
    {"2: a<b/> x 2.4 million in dc:description", [] { return hostile::sibling_texts(2'400'000); }},
    {"2: a<b/> x 450,000 in dc:description", [] { return hostile::sibling_texts(450'000); }},
    {"3: 32,000 attributes on one element", [] { return hostile::many_attributes(32'000); }},
    {"100,000 refinements of a 1 KB entity", [] { return hostile::entity_refinements(100'000); }},
    {"100,000 accessibility declarations", [] { return hostile::accessibility_metas(100'000); }},
    {"999,900 empty elements", [] { return hostile::package(hostile::repeated("<b/>", 999'900)); }},
    {"an unused entity of 1 MB without \";\"", [] { return hostile::unused_entity(1'000'000); }},
    {"an unused entity of 2 MB without \";\"", [] { return hostile::unused_entity(2'000'000); }},
    {"15 MB entity without \";\"", [] { return hostile::unused_entity(15'000'000); }},
    {"entities in a parameter entity (55 KB)", [] { return hostile::parameter_entity_declarations(6'000); }},
    {"ATTLIST xmlns default x 4,000, ID x 1,000", [] { return hostile::attribute_list_declarations(4'000, 1'000); }},
    {"\">\" in internal-subset literals (12 KB)", [] { return hostile::brackets_in_subset_literals(8, 1'000); }},
};

void write_epub(const std::filesystem::path &path, const std::string &document)
{
    int error = 0;
    owned::ZipArchive archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(2);
    }
    zip_source_t *source = zip_source_buffer(archive.get(), document.data(), document.size(), 0);
    if (source && zip_file_add(archive.get(), "OEBPS/content.opf", source, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source); // the archive took it only if the add succeeded
        source = nullptr;
    }
    // zip_close writes the archive, and frees it only when that succeeds.
    if (!source || zip_close(archive.get()) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), zip_strerror(archive.get()));
        std::exit(2);
    }
    (void)archive.release();
}

// The child's side: load the book, print the outcome.
int load_only(const char *path, int limit_seconds)
{
    alarm(static_cast<unsigned>(limit_seconds));
    std::string argument0 = "bookinfo", argument1 = path;
    char *argv[] = {argument0.data(), argument1.data(), nullptr};
    const LoadResult result = load_package(2, argv);
    std::printf("%s\n", result ? "loaded" : result.reason().c_str());
    return 0;
}

struct Measure {
    double seconds = 0;
    double peak_mib = 0;
    std::string outcome;
};

Measure measure(const char *self, const std::filesystem::path &book, int limit_seconds)
{
    const std::string limit = std::to_string(limit_seconds);
    const auto start = std::chrono::steady_clock::now();
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "--load", book.c_str(), limit.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string outcome;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (WIFSIGNALED(status)) outcome = "killed at the time limit\n";
    return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0, outcome};
}

// ---- The bookinfo program on whole books ----------------------------------

struct ProgramBook {
    const char *name;
    // Writes the book at the path; may prepare the run's folder too.
    std::function<void(const std::filesystem::path &book, const std::filesystem::path &run)> write;
    // Between fork and exec, in the child: what the row changes of the
    // program's surroundings.
    void (*setup)() = nullptr;
    // Where the program is copied first (its own tree), relative to the
    // run's folder; empty: the build tree's program.
    const char *installed = "";
};

std::string svg_package(std::size_t candidates)
{
    std::string items;
    for (std::size_t i = 0; i < candidates; ++i)
        items += "<item id=\"cover-" + std::to_string(i) + "\" href=\"cover-" + std::to_string(i) +
                 ".svg\" media-type=\"image/svg+xml\"/>";
    return fixtures::package_document("<dc:title>SVG</dc:title>", items);
}

void write_svg_book(const std::filesystem::path &book, const std::vector<std::string> &pictures)
{
    std::vector<fixtures::ZipEntry> entries;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        entries.push_back({"OEBPS/cover-" + std::to_string(i) + ".svg", pictures[i]});
    fixtures::write_epub(book, svg_package(pictures.size()), "OEBPS/content.opf", entries);
}

// Noise of `octaves` octaves over the whole cover: librsvg computes each
// pixel's noise once an octave, about 0.6 s a thousand octaves here.
std::string turbulence_svg(int octaves)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"160\"><filter id=\"t\" x=\"0\" "
           "y=\"0\" width=\"1\" height=\"1\"><feTurbulence baseFrequency=\"0.9\" numOctaves=\"" +
           std::to_string(octaves) + "\"/></filter><rect width=\"120\" height=\"160\" filter=\"url(#t)\"/></svg>";
}

std::string tab_in_data_url()
{
    std::string svg = hostile::svg_embedding_huge_png(8'000);
    const std::size_t at = svg.find("data:");
    return at == std::string::npos ? svg : svg.replace(at, 5, "d&#9;ata:");
}

void write_package_book(const std::filesystem::path &book, const std::string &opf) { fixtures::write_epub(book, opf); }

// An ordinary package document and a cover that the container file
// names, beside the container given.
void write_container_book(const std::filesystem::path &book, const std::string &container)
{
    fixtures::write_zip(book, {{"mimetype", "application/epub+zip", true},
                               {"META-INF/container.xml", container},
                               {"OEBPS/content.opf", svg_package(1)},
                               {"OEBPS/cover-0.svg", turbulence_svg(1)}});
}

// An ordinary book with an empty entry of each name.
void write_named_book(const std::filesystem::path &book, const std::vector<std::string> &names)
{
    std::vector<fixtures::ZipEntry> extra = {{"OEBPS/cover-0.svg", turbulence_svg(1)}};
    for (const std::string &name : names) extra.push_back({name, "", true});
    fixtures::write_epub(book, svg_package(1), "OEBPS/content.opf", extra);
}

// A package document whose manifest is `items` empty items.
std::string manifest_of_items(std::size_t items)
{
    return "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata/>"
           "<manifest>" +
           hostile::repeated("<item/>", items) + "</manifest><spine/></package>\n";
}

const ProgramBook program_books[] = {
    {"floor: ordinary book",
     [](const auto &book, const auto &) {
         write_package_book(book, hostile::package("<dc:description>&lt;p&gt;Short.&lt;/p&gt;</dc:description>"));
     }},
    {"1: an unused entity of 2 MB without \";\"",
     [](const auto &book, const auto &) { write_package_book(book, hostile::unused_entity(2'000'000)); }},
    {"1: an unused entity of 15 MB without \";\"",
     [](const auto &book, const auto &) { write_package_book(book, hostile::unused_entity(15'000'000)); }},
    {"2: entities in a parameter entity (55 KB)",
     [](const auto &book, const auto &) { write_package_book(book, hostile::parameter_entity_declarations(6'000)); }},
    {"3: ATTLIST xmlns default x 4,000, ID x 1,000",
     [](const auto &book, const auto &) {
         write_package_book(book, hostile::attribute_list_declarations(4'000, 1'000));
     }},
    {"4: container.xml, one entity of 2.4 M elements",
     [](const auto &book, const auto &) {
         fixtures::write_zip(book, {{"mimetype", "application/epub+zip", true},
                                    {"META-INF/container.xml", hostile::container_entity_elements()},
                                    {"OEBPS/content.opf", hostile::package("")}});
     }},
    {"100,000 accessibility declarations, the page set",
     [](const auto &book, const auto &) { write_package_book(book, hostile::accessibility_metas(100'000)); }},
    {"5: \">\" in internal-subset literals (12 KB)",
     [](const auto &book, const auto &) { write_package_book(book, hostile::brackets_in_subset_literals(8, 1'000)); }},
    {"6: 8 SVG candidates with \">\" in their subsets",
     [](const auto &book, const auto &) {
         const std::string svg = "<?xml version=\"1.0\"?><!DOCTYPE svg [" + hostile::brackets_in_literals(2, 1'000) +
                                 "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"160\"/>";
         write_svg_book(book, std::vector<std::string>(8, svg));
     }},
    {"7: 8 SVG candidates of turbulence",
     [](const auto &book, const auto &) { write_svg_book(book, std::vector<std::string>(8, turbulence_svg(20'000))); }},
    {"8: \"d&#9;ata:\" URL of an 8000 x 8000 PNG",
     [](const auto &book, const auto &) { write_svg_book(book, {tab_in_data_url()}); }},
    {"9: helper planted in the program's open tree",
     [](const auto &book, const auto &run) {
         write_svg_book(book, {turbulence_svg(10)});
         const std::filesystem::path tree = run / "shared";
         std::filesystem::create_directories(tree / "lib/inkview");
         fixtures::write_file(tree / "lib/inkview/inkview-svg-render",
                              "#!/bin/sh\n: > '" + (run / "planted-helper-ran").string() + "'\n");
         chmod((tree / "lib/inkview/inkview-svg-render").c_str(), 0755);
         chmod(tree.c_str(), 0777);
     },
     nullptr, "shared/bin"},
    {"10: helper at its limits, ulimit -c unlimited",
     [](const auto &book, const auto &) { write_svg_book(book, {turbulence_svg(20'000)}); },
     [] {
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         setrlimit(RLIMIT_CORE, &unlimited);
     }},
    {"SIGCHLD ignored by the parent, an SVG cover",
     [](const auto &book, const auto &) { write_svg_book(book, {turbulence_svg(10)}); },
     [] { std::signal(SIGCHLD, SIG_IGN); }},
    {"11: 20 x 4,000 namespace prefixes, 50,000 names",
     [](const auto &book, const auto &) {
         write_package_book(book, hostile::namespace_declarations(20, 4'000, 50'000));
     }},
    // Under the container file's 1 MiB.
    {"12: 10 x 3,500 prefixes, 15,000 names in container.xml",
     [](const auto &book, const auto &) {
         write_container_book(book, hostile::container_around(hostile::namespace_markup(10, 3'500, 15'000)));
     }},
    {"13: 120 tags of 4,096 attributes",
     [](const auto &book, const auto &) { write_package_book(book, hostile::attribute_tags(120, 4'096)); }},
    {"14: 20 tags of 4,096 attributes in container.xml",
     [](const auto &book, const auto &) {
         write_container_book(book, hostile::container_around(hostile::attribute_tags_markup(20, 4'096)));
     }},
    {"15: 240,000 dc:creator of one 8 KB entity",
     [](const auto &book, const auto &) { write_package_book(book, hostile::entity_creators(8'000, 240'000)); }},
    {"16: 40,000 names of one libzip hash value",
     [](const auto &book, const auto &) { write_named_book(book, hostile::names_of_one_hash(40'000)); }},
    {"16': 40,000 ordinary names",
     [](const auto &book, const auto &) {
         std::vector<std::string> names;
         for (int i = 0; i < 40'000; ++i) names.push_back("OEBPS/page-" + std::to_string(i) + ".xhtml");
         write_named_book(book, names);
     }},
    {"17: container.xml naming 40,000 missing rootfiles",
     [](const auto &book, const auto &) { write_container_book(book, hostile::missing_rootfiles(40'000)); }},
    {"18: 2.3 M manifest items",
     [](const auto &book, const auto &) {
         fixtures::write_zip(book, {{"mimetype", "application/epub+zip", true},
                                    {"META-INF/container.xml", hostile::container_around("")},
                                    {"A/first.opf", hostile::package("")},
                                    {"OEBPS/content.opf", manifest_of_items(2'300'000)}});
     }},
};

struct ProgramMeasure {
    double seconds = 0;
    double own_mib = 0;     // bookinfo's own peak
    double largest_mib = 0; // the largest peak of bookinfo and what it started
    std::string outcome;
};

// The trace's word on the cover, the fatal message if any, and the first
// line of standard error.
std::string program_outcome(const std::filesystem::path &run, bool killed)
{
    if (killed) return "killed at the time limit";
    const auto contents = [](const std::filesystem::path &path) {
        return std::filesystem::exists(path) ? fixtures::read_file(path) : std::string();
    };
    std::string outcome = "no trace";
    const std::string trace = contents(run / "trace.txt");
    static const std::string fatal = "\"Fatal error\", \"";
    if (const auto at = trace.find(fatal); at != std::string::npos)
        outcome = "fatal: " + trace.substr(at + fatal.size(), trace.find('"', at + fatal.size()) - at - fatal.size());
    else if (const auto cover = trace.find("GetBookCover("); cover != std::string::npos) {
        const auto equals = trace.find(" = ", cover);
        outcome = "cover " + trace.substr(equals + 3, trace.find('\n', equals) - equals - 3);
    }
    std::error_code error;
    std::size_t cores = 0;
    for (const auto &entry : std::filesystem::directory_iterator(run, error))
        cores += entry.path().filename().string().starts_with("core");
    if (cores) outcome += "; " + std::to_string(cores) + " core file(s)";
    if (std::filesystem::exists(run / "planted-helper-ran")) outcome += "; the planted helper ran";
    const std::string errors = contents(run / "errors.txt");
    if (!errors.empty()) outcome += "; says: " + errors.substr(0, std::min<std::size_t>(errors.find('\n'), 110));
    return outcome;
}

// A go-between process starts the program and waits for it, so that the
// largest of the processes the program itself waited for is the
// go-between's own count of its descendants, apart from any earlier run.
ProgramMeasure measure_program(const ProgramBook &row, const std::filesystem::path &program,
                               const std::filesystem::path &book, const std::filesystem::path &run, int limit_seconds)
{
    const auto start = std::chrono::steady_clock::now();
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t between = fork();
    if (between == 0) {
        close(fds[0]);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(run.c_str()) != 0) _exit(126);
            const int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            setenv("INKVIEW_EVENTS", (run / "events").c_str(), 1);
            setenv("INKVIEW_TRACE", (run / "trace.txt").c_str(), 1);
            setenv("INKVIEW_CONFIG", (run / "no-config").c_str(), 1);
            setenv("INKVIEW_WINDOW", "0", 1);
            if (row.setup) row.setup();
            alarm(static_cast<unsigned>(limit_seconds));
            execl(program.c_str(), program.c_str(), book.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage own{}, all{};
        wait4(child, &status, 0, &own);
        getrusage(RUSAGE_CHILDREN, &all);
        const long report[3] = {own.ru_maxrss, all.ru_maxrss, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        const bool written = write(fds[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    long report[3] = {0, 0, 0};
    const bool reported = read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(between, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    ProgramMeasure measured;
    measured.seconds = elapsed.count();
    measured.own_mib = static_cast<double>(report[0]) / 1024.0;
    measured.largest_mib = static_cast<double>(report[1]) / 1024.0;
    measured.outcome = reported ? program_outcome(run, report[2] == SIGALRM) : "no report";
    return measured;
}

// The book is written by a child of its own, so that this process stays
// small: a process forked from it starts from its peak, and the program's
// own peak would count it.
void write_apart(const ProgramBook &row, const std::filesystem::path &book, const std::filesystem::path &run)
{
    const pid_t writer = fork();
    if (writer == 0) {
        row.write(book, run);
        _exit(0);
    }
    int status = 0;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cannot write %s\n", book.c_str());
        std::exit(2);
    }
}

void program_table(const std::filesystem::path &folder, int limit_seconds, const std::filesystem::path &other_program)
{
    std::printf("\n%-50s %9s %9s %11s %9s  %s\n", "bookinfo on the book", "time s", "own MiB", "largest MiB",
                "bound MiB", "outcome");
    int serial = 0;
    for (const ProgramBook &row : program_books) {
        const std::filesystem::path run = folder / ("run" + std::to_string(serial++));
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
        std::filesystem::create_directories(run);
        fixtures::write_file(run / "events", "");
        const std::filesystem::path book = run / "book.epub";
        write_apart(row, book, run);
        std::filesystem::path program = other_program.empty() ? std::filesystem::path(BOOKINFO_PROGRAM) : other_program;
        if (*row.installed) {
            std::filesystem::create_directories(run / row.installed);
            program = run / row.installed / "bookinfo";
            std::filesystem::copy_file(BOOKINFO_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
        }
        const ProgramMeasure measured = measure_program(row, program, book, run, limit_seconds);
        std::printf("%-50s %9.3f %9.1f %11.1f %9.1f  %s\n", row.name, measured.seconds, measured.own_mib,
                    measured.largest_mib, measured.own_mib + measured.largest_mib, measured.outcome.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return load_only(argv[2], std::atoi(argv[3]));
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "hostile-load-bench";
    const int limit_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    std::filesystem::create_directories(folder);
    std::printf("%-50s %10s %9s %10s %9s  %s\n", "book", "opf bytes", "time s", "peak MiB", "x floor", "outcome");
    double floor = 0;
    int serial = 0;
    for (const Book &book : books) {
        const std::string document = book.document();
        const std::filesystem::path path = folder / ("book" + std::to_string(serial++) + ".epub");
        write_epub(path, document);
        const Measure result = measure("/proc/self/exe", path, limit_seconds);
        if (floor == 0) floor = result.seconds;
        std::printf("%-50s %10zu %9.3f %10.1f %9.1f  %s", book.name, document.size(), result.seconds, result.peak_mib,
                    result.seconds / floor, result.outcome.c_str());
        std::fflush(stdout);
    }
    program_table(folder, limit_seconds, argc > 3 ? argv[3] : "");
    return 0;
}
