// Small TIFF files written with libtiff for the decoder's tests: one picture
// described field by field, so that each case picks its layout on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tiff_fixture {

struct Picture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t samples_per_pixel = 3;
    std::uint16_t bits_per_sample = 8;
    std::uint16_t photometric = 2;       // PHOTOMETRIC_RGB
    std::uint16_t compression = 1;       // COMPRESSION_NONE
    std::uint16_t planar = 1;            // PLANARCONFIG_CONTIG
    std::uint16_t orientation = 1;       // ORIENTATION_TOPLEFT
    std::uint16_t predictor = 1;         // no predictor
    std::uint16_t extra_samples = 0;     // 0 none, else EXTRASAMPLE_* of the last sample
    std::uint32_t rows_per_strip = 0;    // 0: one strip
    std::uint32_t tile_size = 0;         // non-zero: square tiles of this size (multiple of 16)
    std::vector<std::uint16_t> colormap; // red, green, blue thirds, for palette pictures
    // Samples in file order: rows as stored, top row first unless the
    // orientation says otherwise, each row packed to whole bytes; for planar
    // pictures one plane after the other.
    std::vector<std::uint8_t> samples;
};

// Writes the picture; false when libtiff refuses it.
bool write(const std::filesystem::path &path, const Picture &picture);

// A picture of width x height RGB(A) pixels given as 0xAABBGGRR values, the
// way the decoder's raster holds them (alpha only used when `with_alpha`).
Picture rgb_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t> &pixels,
                    bool with_alpha = false);

// The bytes of a little-endian TIFF built by hand, for sizes libtiff's writer
// would refuse or could not fill: one 8-bit gray strip that claims width x
// height pixels but holds only `stored_bytes` bytes.
std::vector<std::uint8_t> bare_gray_tiff(std::uint32_t width, std::uint32_t height, std::uint32_t stored_bytes = 16);

// A hand-built all-white bilevel picture of any size in a few bytes: CCITT
// group 4 codes a white row under a white reference row as one bit (vertical
// mode, offset 0), so height / 8 bytes of 0xFF hold the whole picture, and
// libtiff really decodes every row of it.
std::vector<std::uint8_t> white_fax4_tiff(std::uint32_t width, std::uint32_t height);

} // namespace tiff_fixture
