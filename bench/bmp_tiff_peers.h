// The decoders our BMP and TIFF modules are measured against, each followed
// by the same gray formula, and the floor: the file read into memory plus one
// conversion pass. Every function returns the gray picture, top row first,
// in one malloc block as our decoders do, or an empty result when the peer
// cannot read the file.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "bmp_tiff_files.h"
#include "helpers/owners.h"

namespace bench_peers {

struct Grays {
    owned::Malloced<std::uint8_t[]> block; // what was allocated
    const std::uint8_t *pixels = nullptr;  // top row first, within block
    std::size_t count = 0;
    explicit operator bool() const { return pixels != nullptr; }
};

Grays ours(const bench_files::File &file);
// Ours through the memory entry point, on the file's bytes read into memory
// once before any timing (as a cover read out of an archive is held).
Grays ours_from_memory(const bench_files::File &file);
Grays freeimage(const bench_files::File &file);
Grays stb_image(const bench_files::File &file);
Grays gdk_pixbuf(const bench_files::File &file);
Grays bare_libtiff(const bench_files::File &file);
// libtiff's own strip read (TIFFReadEncodedStrip) of 8-bit contiguous RGB,
// the cheapest way libtiff gives the samples; empty for any other layout.
Grays libtiff_strips(const bench_files::File &file);
Grays floor(const bench_files::File &file);

} // namespace bench_peers
