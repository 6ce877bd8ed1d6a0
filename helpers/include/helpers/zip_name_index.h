// One table of an archive's entry names folded to ASCII lower case, built
// by reading every name once, for the look-ups that ignore letter case.
// zip_name_locate with ZIP_FL_NOCASE compares the name with every entry's
// in turn: a container file naming 40,000 paths that no entry has costs
// 40,000 passes over the archive's names that way, one look-up each
// here. For code that links libzip.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <zip.h>

#include "helpers/ascii.h"

namespace helpers {

class ZipNameIndex {
public:
    // Names as zip_get_name gives them (code page 437 converted to
    // UTF-8); an entry whose name cannot be read is left out, as
    // zip_name_locate leaves it out.
    explicit ZipNameIndex(zip_t *archive)
    {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        folded_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char *name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
                folded_.emplace(ascii_lower(std::string_view(name)), static_cast<zip_uint64_t>(i));
    }

    // The first entry, in the archive's order, whose name equals `name`
    // but for ASCII letter case: the entry zip_name_locate finds with
    // ZIP_FL_NOCASE.
    std::optional<zip_uint64_t> find(std::string_view name) const
    {
        const auto found = folded_.find(ascii_lower(name));
        if (found == folded_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::unordered_map<std::string, zip_uint64_t> folded_; // emplace keeps the first of a name
};

} // namespace helpers
