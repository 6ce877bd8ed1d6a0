// The steps of finding a book's cover, exposed for tests. Internal to
// inkview.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "helpers/owners_zip.h"
#include "services/deadline.h"
#include "services/pictures/images.h"
#include "services/result.h"

namespace inkview::services {

struct ManifestItem {
    std::string id;
    std::string href;
    std::string media_type;
    std::string properties;
};

// What a package document says about its cover: of the manifest, only
// the items that can give cover_hrefs a candidate, so that a manifest of
// millions of items keeps a few dozen.
struct PackageCovers {
    std::vector<ManifestItem> items;    // in the manifest's order
    std::vector<std::string> cover_ids; // content of each <meta name="cover">, the first 64 distinct
    // The href of the first <guide><reference type="cover"/>: in EPUB 2 a
    // page that shows the cover, tried when no other candidate gives one.
    std::string guide_cover;
};

// The archive at path, opened read-only as bookinfo opens it, with
// libzip's consistency checks: where an archive holds more than one
// central directory, both choose the same one.
Result<owned::ZipArchive> open_archive(const char *path);

// The package document's entry name.
Result<std::string> package_document_path(zip_t *archive);

PackageCovers read_package_covers(const std::string &opf_text);

// The hrefs worth trying as the cover, best first, without repeats, at
// most eight.
std::vector<std::string> cover_hrefs(const PackageCovers &covers);

// The archive entry that href, relative to the package document, names:
// percent-decoded, "." and ".." folded; nothing for URLs, for NUL bytes and
// for paths that climb above the archive root.
std::optional<std::string> resolve_href(std::string_view package_path, std::string_view href);

// The decoded, not yet scaled, cover of the EPUB in archive (open_archive),
// its candidates tried until the deadline passes; or of the EPUB at path,
// within cover_lookup_time from the call. An SVG cover's text is drawn with
// the font files in font_dir (decode_cover_picture).
Result<GrayImage> find_cover(zip_t *archive, Size box, const Deadline &deadline, const std::string &font_dir);
Result<GrayImage> find_cover(const char *path, Size box, const std::string &font_dir);

} // namespace inkview::services
