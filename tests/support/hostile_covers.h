// Small inputs that once made the cover reader work for seconds or take
// gigabytes, generated in code for the tests and the benchmark (none is
// committed at full size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

// A package document whose one manifest item has an href made of
// `references` references to an internal entity of `entity_bytes` bytes,
// and a meta cover naming that item.
std::string entity_href_package(std::size_t entity_bytes = 100'000, std::size_t references = 1'600);

// A manifest of `items` picture items whose ids and hrefs all say "cover",
// every one a different picture.
std::string cover_named_package(std::size_t items = 200'000);

// A package document whose metadata element holds `attributes` attributes.
std::string crowded_tag_package(std::size_t attributes = 32'000);

// A GIF whose logical screen is 1 x 1 and each of whose `frames` frames
// claims 65535 x 65535 pixels: a few hundred bytes.
std::vector<std::uint8_t> gif_huge_frames(std::size_t frames = 1);

// A GIF with a small image whose end code comes in its first data
// sub-block; the count byte of the next sub-block is 0x2C, so the decoder
// reads the bytes after it as the descriptor of a 65535 x 65535 image,
// which a walk skipping sub-blocks by their counts never meets.
std::vector<std::uint8_t> gif_frame_after_early_end();

// A 35-byte GIF whose screen and one image claim 30000 x 30000 pixels, over
// the cover budget: refused before anything is decoded.
std::string gif_over_the_cover_budget();

// A white group 4 TIFF of 32768 x 32767 pixels in about 4 KB, which
// libtiff really decodes row by row.
std::vector<std::uint8_t> tiff_huge_fax();

// An SVG of width x height that embeds a PNG of side x side zero pixels,
// deflated to almost nothing.
std::string svg_embedding_huge_png(std::uint32_t side = 20'000);

// An SVG of `layers` rectangles, each under a wide blur: about 50 bytes a
// layer, and librsvg filters the whole cover for each.
std::string svg_blurred_layers(std::size_t layers = 20'000);

// A container file of about 10 KB naming no package document, whose one
// entity of 2,400 empty elements is written out 1,000 times.
std::string container_entity_elements();

// A package document with a cover item, ahead of which the internal
// subset holds `declaration`.
std::string package_declaring(const std::string &declaration);

} // namespace hostile

namespace hostile {

// The JPEG with `segments` empty APP1 segments after its start: libjpeg,
// told to keep APP1 segments, walks its list of them to add each one.
std::string jpeg_with_app1_segments(const std::string &jpeg, std::size_t segments);

// The progressive JPEG with its last scan repeated until it has `scans`
// scans in all, every one read inside jpeg_start_decompress.
std::string jpeg_with_scans(const std::string &progressive_jpeg, std::size_t scans);

// The number of scans (start-of-scan markers) of a JPEG.
std::size_t jpeg_scan_count(const std::string &jpeg);

// The PNG with `chunks` zTXt chunks after its header, each inflating to
// `inflated_bytes` bytes of text.
std::string png_with_ztxt(const std::string &png, std::size_t chunks, std::size_t inflated_bytes);

// An SVG of 100 x 100 filled with a pattern whose tile is side x side
// user units.
std::string svg_pattern(std::uint32_t side);

} // namespace hostile
