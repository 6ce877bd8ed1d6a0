// The cover lookup's archive reader alone: the end and Zip64 records, the
// central directory, names in every encoding, and every entry looked up by
// its name and read.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "services/zip/directory.h"

namespace {

namespace zip = inkview::services::zip;

struct FileClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The reader opens archives by path: one scratch file for the whole run.
const std::string &scratch_path()
{
    static const std::string path = "/tmp/services-zip-fuzz-" + std::to_string(getpid()) + ".zip";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        const std::unique_ptr<std::FILE, FileClose> file(std::fopen(scratch_path().c_str(), "wb"));
        if (!file) return 0;
        std::fwrite(data, 1, size, file.get());
    }
    const auto directory = zip::Directory::open(scratch_path().c_str());
    if (!directory) return 0;
    std::vector<std::string> names;
    directory->for_each([&](std::string_view name, const zip::Entry &entry) {
        if (names.size() < 64) names.emplace_back(name);
        static_cast<void>(directory->read(entry, 1u << 20));
    });
    for (const std::string &name : names) {
        const auto entry = directory->locate(name);
        if (!entry) __builtin_trap(); // every name must find an entry
        static_cast<void>(directory->read(*entry, 1u << 20));
    }
    static_cast<void>(directory->first_name_ending(".opf"));
    return 0;
}
