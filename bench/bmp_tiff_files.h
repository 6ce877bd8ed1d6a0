// The pictures the BMP and TIFF benchmarks decode: photo-like content
// (4000 x 3000 unless asked otherwise) written once into a folder as each BMP
// form and as TIFF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_files {

enum class Format { bmp24, bmp32, bmp8, bmp4, bmp1, rle8, rle4, tiff_lzw, tiff_raw };

struct File {
    std::string name;
    Format format;
    std::filesystem::path path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_tiff() const { return format == Format::tiff_lzw || format == Format::tiff_raw; }
    bool is_rle() const { return format == Format::rle8 || format == Format::rle4; }
};

inline constexpr std::uint32_t width = 4000;
inline constexpr std::uint32_t height = 3000;

// Writes the files that are not in `folder` yet and lists them all. A folder
// holds the pictures of one size only.
std::vector<File> prepare(const std::filesystem::path &folder, std::uint32_t picture_width = width,
                          std::uint32_t picture_height = height);

} // namespace bench_files
