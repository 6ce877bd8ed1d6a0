// Loading package documents built to exhaust the loader, each in a child
// process so that its peak memory is measured on its own: entity
// references multiplying a large entity, millions of sibling texts, tens
// of thousands of attributes, trees at the node limit. Each either loads
// with its fields cut to capacity or is refused before parsing, within a
// bound on the reader's work (bytes copied, nodes visited) and on memory.
// No timing: the times are in bench/hostile_load_bench.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bookinfo.h"
#include "bounded_text.h"
#include "description.h"
#include "epub_builder.h"
#include "fixed_text.h"
#include "hostile_packages.h"
#include "loading.h"
#include "metadata.h"

namespace {

// What the child reports of its load.
struct Outcome {
    char message[64];
    std::size_t description_length;
    std::size_t series_length;
    char description_text[64]; // its start
    bounded::Work work;
};

struct Measured {
    Outcome outcome{};
    long peak_kib = 0;
    bool reported = false;
};

// The instrumented allocator of a sanitizer build pads every block and
// holds freed ones back; its peaks are compared against twice the bound.
#if BOOKINFO_ADDRESS_SANITIZER
constexpr long memory_bound_kib = 2 * 256 * 1024;
#else
constexpr long memory_bound_kib = 256 * 1024;
#endif

Measured load_in_child(const std::filesystem::path &book)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string argument0 = "bookinfo", argument1 = book.string();
        char *argv[] = {argument0.data(), argument1.data(), nullptr};
        const LoadResult result = load_package(2, argv);
        Outcome outcome{};
        text::assign(outcome.message, result ? "loaded" : result.reason().c_str());
        outcome.description_length = text::length(BookMetadata.description);
        outcome.series_length = text::length(BookMetadata.series);
        text::assign(outcome.description_text, DescriptionText);
        outcome.work = bounded::work_done();
        const bool written = write(fds[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Measured measured;
    measured.reported =
        read(fds[0], &measured.outcome, sizeof measured.outcome) == static_cast<ssize_t>(sizeof measured.outcome);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) measured.peak_kib = usage.ru_maxrss;
    measured.reported = measured.reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

// Each field's value is read once here; the bound leaves room for the
// conditions' attribute reads beside the copies.
constexpr std::size_t most_bytes_copied = 2 * sizeof(BookMetadataRecord);
constexpr std::size_t most_nodes_visited = 4 * sizeof BookMetadata.description;

struct HostileCase {
    const char *name;
    std::string (*document)();
    const char *message; // "loaded" or the fatal message
    std::size_t description_length;
    std::size_t series_length;
    std::size_t bytes_bound = most_bytes_copied;
    std::size_t nodes_bound = most_nodes_visited;
};

constexpr std::size_t full_description = sizeof BookMetadata.description - 1;
constexpr std::size_t full_series = sizeof BookMetadata.series - 1;

const HostileCase hostile_cases[] = {
    {"100 KB entity x 1,600 in dc:description", [] { return hostile::entity_description(100'000, 1'600); }, "loaded",
     full_description, 0},
    // 15 GB once expanded: over the budget of the readers' work.
    {"100 KB entity x 150,000 in dc:description", [] { return hostile::entity_description(100'000, 150'000); },
     "Failed to parse file in epub.", 0, 0},
    {"100 KB entity x 150,000 in a content attribute",
     [] { return hostile::entity_content_attribute(100'000, 150'000); }, "Failed to parse file in epub.", 0, 0},
    {"100 KB entity x 1,600 in a content attribute", [] { return hostile::entity_content_attribute(100'000, 1'600); },
     "loaded", 0, full_series},
    // Each creator's value is read whole before it is cut to its field:
    // 2 GB in all once expanded, which the scan's budget refuses.
    {"8 KB entity x 240,000 in dc:creator", [] { return hostile::entity_creators(8'000, 240'000); },
     "Failed to parse file in epub.", 0, 0},
    {"8 KB entity x 2,000 in dc:creator", [] { return hostile::entity_creators(8'000, 2'000); }, "loaded", 0, 0,
     8'000 * 2'000 + most_bytes_copied, 4 * 2'000 + most_nodes_visited},
    // Every name looked up through every declaration in scope.
    {"20 x 4,000 namespace declarations, 50,000 prefixed names",
     [] { return hostile::namespace_declarations(20, 4'000, 50'000); }, "Failed to parse file in epub.", 0, 0},
    {"20 x 10 namespace declarations, 50,000 prefixed names",
     [] { return hostile::namespace_declarations(20, 10, 50'000); }, "loaded", 0, 0},
    {"a<b/> x 2.4 million: a tree over the node limit", [] { return hostile::sibling_texts(2'400'000); },
     "Failed to parse file in epub.", 0, 0},
    {"a<b/> x 450,000: under the node limit", [] { return hostile::sibling_texts(450'000); }, "loaded",
     full_description, 0},
    {"32,000 attributes on one element", [] { return hostile::many_attributes(32'000); },
     "Failed to parse file in epub.", 0, 0},
    {"4,096 attributes on one element", [] { return hostile::many_attributes(xml_prescan::start_tag_attribute_limit); },
     "loaded", 0, 0},
    {"32,000 attributes spelt as character references in an entity",
     [] { return hostile::attributes_by_character_references(32'000); }, "Failed to parse file in epub.", 0, 0},
    {"empty elements up to the node limit",
     [] { return hostile::package(hostile::repeated("<b/>", tree_node_limit - 100)); }, "loaded", 0, 0},
    // Each attribute is checked against the ones before it: 120 such tags
    // are over the budget, 4 are not.
    {"tags of 4,096 attributes up to the node limit",
     [] {
         return hostile::attribute_tags(tree_node_limit / (2 * xml_prescan::start_tag_attribute_limit + 1) - 1,
                                        xml_prescan::start_tag_attribute_limit);
     },
     "Failed to parse file in epub.", 0, 0},
    {"4 tags of 4,096 attributes", [] { return hostile::attribute_tags(4, xml_prescan::start_tag_attribute_limit); },
     "loaded", 0, 0},
    {"an unused entity of 1 MB of \"a\" without \";\"", [] { return hostile::unused_entity(1'000'000); }, "loaded", 0,
     0},
    {"an unused entity of 2 MB: over the entities' size", [] { return hostile::unused_entity(2'000'000); },
     "Failed to parse file in epub.", 0, 0},
    {"an unused entity of 15 MB", [] { return hostile::unused_entity(15'000'000); }, "Failed to parse file in epub.", 0,
     0},
    // Plain entities are allowed, ">" in their literals too: the reader
    // reads the subset once.
    {"12 KB of \">\" in internal-subset literals", [] { return hostile::brackets_in_subset_literals(8, 1'000); },
     "loaded", 1'000, 0},
    {"1 MB of \">\" in internal-subset literals", [] { return hostile::brackets_in_subset_literals(16, 40'000); },
     "loaded", full_description, 0},
    {"entities declared in a parameter entity", [] { return hostile::parameter_entity_declarations(6'000); },
     "Failed to parse file in epub.", 0, 0},
    {"attribute lists: namespace defaults, repeated IDs",
     [] { return hostile::attribute_list_declarations(4'000, 1'000); }, "Failed to parse file in epub.", 0, 0},
    // 100 MB of refinement texts once expanded. The table takes them up to
    // its budget; the walk still compares each meta element's attributes
    // (a few bytes each, a node or two).
    {"100,000 refinements of a 1 KB entity", [] { return hostile::entity_refinements(100'000); }, "loaded", 0, 0,
     refinements_budget + 1024 + 16 * 100'000 + most_bytes_copied, 4 * 100'000 + most_nodes_visited},
    // Each declaration's value is read up to a few times its longest word
    // (a set of four modes, a conformance claim), the summary and the
    // certifiers up to their fields; the entity's kilobyte is never read
    // whole but once.
    {"100,000 accessibility declarations", [] { return hostile::accessibility_metas(100'000); }, "loaded", 0, 0,
     1'200 * 100'000 + most_bytes_copied, 4 * 100'000 + most_nodes_visited},
};

TEST(HostileLoad, BoundedInWorkAndMemory)
{
    for (const HostileCase &row : hostile_cases) {
        SCOPED_TRACE(row.name);
        const std::string document = row.document();
        ASSERT_LE(document.size(), package_document_limit);
        // The scan before parsing looks at each byte a few times at most.
        EXPECT_LE(xml_prescan::scan(document).work, 8 * document.size());
        const Measured measured = load_in_child(fixtures::write_epub("hostile.epub", document));
        ASSERT_TRUE(measured.reported) << "the child ended without reporting";
        EXPECT_STREQ(measured.outcome.message, row.message);
        EXPECT_EQ(measured.outcome.description_length, row.description_length);
        EXPECT_EQ(measured.outcome.series_length, row.series_length);
        EXPECT_LE(measured.outcome.work.bytes_copied, row.bytes_bound);
        EXPECT_LE(measured.outcome.work.nodes_visited, row.nodes_bound);
        EXPECT_GT(measured.peak_kib, 0);
        EXPECT_LE(measured.peak_kib, memory_bound_kib);
    }
}

struct RegressionBook {
    const char *file;
    const char *message;
    std::string description_text; // its first 63 bytes
};

const RegressionBook regression_books[] = {
    // 15 GB once expanded.
    {"entity-description.epub", "Failed to parse file in epub.", ""},
    {"entity-content-attribute.epub", "Failed to parse file in epub.", ""},
    {"sibling-texts.epub", "Failed to parse file in epub.", ""},
    {"many-attributes.epub", "Failed to parse file in epub.", ""},
    {"meta-charset.epub", "loaded", "caf\xc3\xa9 na\xc3\xafve\n"},
    {"wrong-crc.epub", "Error reading file in epub.", ""},
};

TEST(HostileLoad, RegressionBooks)
{
    const std::filesystem::path folder = std::filesystem::path(BOOKINFO_REGRESS_DIR) / "bookinfo";
    std::size_t found = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".epub") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++found;
        const RegressionBook *row = nullptr;
        for (const RegressionBook &book : regression_books)
            if (entry.path().filename() == book.file) row = &book;
        ASSERT_NE(row, nullptr) << "a book without an expected outcome";
        const Measured measured = load_in_child(entry.path());
        ASSERT_TRUE(measured.reported) << "the child ended without reporting";
        EXPECT_STREQ(measured.outcome.message, row->message);
        EXPECT_EQ(measured.outcome.description_text, row->description_text);
        EXPECT_LE(measured.outcome.work.bytes_copied, most_bytes_copied);
        EXPECT_LE(measured.outcome.work.nodes_visited, most_nodes_visited);
        EXPECT_LE(measured.peak_kib, memory_bound_kib);
    }
    EXPECT_EQ(found, std::size(regression_books));
}

} // namespace
