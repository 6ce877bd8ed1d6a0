// The cover lookup's archive reader alone: the end and Zip64 records, the
// central directory, names in every encoding, and every entry looked up by
// its name and read.
#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "services/zip/directory.h"

namespace zip = inkview::services::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::input_path(data, size);
    if (path.empty()) return 0;
    const auto directory = zip::Directory::open(path.c_str());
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
