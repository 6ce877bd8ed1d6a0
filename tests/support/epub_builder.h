// Builds ZIP and EPUB archives in code for the tests: entries in the order
// given, deflated or stored, in a temporary folder that lives as long as
// the test process. Errors throw std::runtime_error (a test fixture that
// cannot be written is a broken test, not a result).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false; // true: no compression
};

// A folder unique to this test process, created on first use and removed,
// with everything in it, when the process exits.
std::filesystem::path temp_dir();

// Writes a ZIP with the entries in order and returns its path. A relative
// path is taken inside temp_dir(); an existing file is replaced.
std::filesystem::path write_zip(const std::filesystem::path &path, const std::vector<ZipEntry> &entries);

// The META-INF/container.xml text that points at the package document.
std::string container_xml(const std::string &opf_name = "OEBPS/content.opf");

// A minimal valid EPUB: "mimetype" (stored, first), META-INF/container.xml
// naming opf_name, the package document itself, then the extra entries.
std::filesystem::path write_epub(const std::filesystem::path &path, const std::string &opf,
                                 const std::string &opf_name = "OEBPS/content.opf",
                                 const std::vector<ZipEntry> &extra = {});

// A package document with the given metadata and manifest bodies, for
// tests that only care about those two parts.
std::string package_document(const std::string &metadata, const std::string &manifest,
                             const std::string &version = "2.0");

// Whole-file helpers, for tests that patch archive bytes by hand.
std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, const std::string &bytes);

} // namespace fixtures
