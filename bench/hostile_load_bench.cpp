// Time and peak memory of loading hostile package documents: each book is
// written once, then loaded by a fresh copy of this program (so that the
// peak resident size is the load's own, not the parent's), and the table
// gives wall time and peak RSS beside a small ordinary book loaded the same
// way in the same run (the floor). A load still running after the time
// limit is killed and shown as such.
//
//     hostile_load_bench [FOLDER] [LIMIT_SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include "c_resources.h"
#include "hostile_packages.h"
#include "loading.h"

namespace {

struct Book {
    const char *name;
    std::string (*document)();
};

const Book books[] = {
    {"floor: ordinary book", [] { return hostile::package("<dc:description>&lt;p&gt;Short.&lt;/p&gt;</dc:description>"); }},
    {"1: 100 KB entity x 1,600 in dc:description", [] { return hostile::entity_description(100'000, 1'600); }},
    {"1: 100 KB entity x 150,000 in dc:description", [] { return hostile::entity_description(100'000, 150'000); }},
    {"1: 100 KB entity x 1,600 in a content attribute", [] { return hostile::entity_content_attribute(100'000, 1'600); }},
    {"2: a<b/> x 2.4 million in dc:description", [] { return hostile::sibling_texts(2'400'000); }},
    {"2: a<b/> x 450,000 in dc:description", [] { return hostile::sibling_texts(450'000); }},
    {"3: 32,000 attributes on one element", [] { return hostile::many_attributes(32'000); }},
    {"100,000 refinements of a 1 KB entity", [] { return hostile::entity_refinements(100'000); }},
    {"999,900 empty elements", [] { return hostile::package(hostile::repeated("<b/>", 999'900)); }},
    {"an unused entity of 1 MB without \";\"", [] { return hostile::unused_entity(1'000'000); }},
    {"an unused entity of 2 MB without \";\"", [] { return hostile::unused_entity(2'000'000); }},
    {"15 MB entity without \";\"", [] { return hostile::unused_entity(15'000'000); }},
    {"entities in a parameter entity (55 KB)", [] { return hostile::parameter_entity_declarations(6'000); }},
    {"ATTLIST xmlns default x 4,000, ID x 1,000", [] { return hostile::attribute_list_declarations(4'000, 1'000); }},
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
    std::printf("%s\n", result.loaded() ? "loaded" : result.fatal_message);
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
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (WIFSIGNALED(status)) outcome = "killed at the time limit\n";
    return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0, outcome};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return load_only(argv[2], std::atoi(argv[3]));
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "hostile-load-bench";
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
    return 0;
}
