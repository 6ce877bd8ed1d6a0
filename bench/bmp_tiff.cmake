# Benchmark of the BMP and TIFF decoders against FreeImage, stb_image,
# gdk-pixbuf and the bare libtiff read, on pictures written at first run
# into the build directory.
find_package(TIFF REQUIRED)
pkg_check_modules(BMP_TIFF_PEERS REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0 stb)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)

add_executable(bmp_tiff_bench bmp_tiff_bench.cpp bmp_tiff_files.cpp bmp_tiff_peers.cpp)
target_include_directories(bmp_tiff_bench PRIVATE ${FREEIMAGE_INCLUDE_DIR})
include(${CMAKE_SOURCE_DIR}/cmake/FixtureWriters.cmake)
target_link_libraries(bmp_tiff_bench PRIVATE graydecoders fixture_writers TIFF::TIFF PkgConfig::BMP_TIFF_PEERS
  ${FREEIMAGE_LIBRARY} benchmark::benchmark)
target_compile_definitions(bmp_tiff_bench PRIVATE BMP_TIFF_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/bmp_tiff_data")
bookinfo_warnings(bmp_tiff_bench)
