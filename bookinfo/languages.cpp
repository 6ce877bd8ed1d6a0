// The choice of the page's language from the device's configured value.
#include "languages.h"

#include <cstring>

namespace page {

const Language &language_for(const char *configured, std::span<const Language> table)
{
    if (configured != nullptr)
        for (const Language &language : table)
            if (std::strcmp(language.code, configured) == 0) return language;
    return table.front();
}

} // namespace page
