// Package documents through the cover search, without the archive around
// them (whose checksums would stop most mutations): manifest and meta
// reading, candidate order and href resolution.
#include <cstdint>
#include <string>

#include "services/covers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace services = inkview::services;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const std::string &href : services::cover_hrefs(services::read_package_covers(text))) {
        const auto resolved = services::resolve_href("OEBPS/content.opf", href);
        // A resolved name stays inside the archive: no "..", no leading "/".
        if (resolved && (resolved->empty() || resolved->front() == '/' ||
                         ("/" + *resolved + "/").find("/../") != std::string::npos))
            __builtin_trap();
    }
    return 0;
}
