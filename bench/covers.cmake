# Hostile books through the cover reader: time and peak memory of each in a
# child process, against a child that does nothing. The books are generated
# by the tests' fixture writers; --write DIR only writes them, so that an
# older build can be measured on the same files (for example with
# /usr/bin/time -v bookinfo DIR/gif-frame.epub).
include(${CMAKE_SOURCE_DIR}/cmake/FixtureWriters.cmake)
find_package(ZLIB REQUIRED)
pkg_check_modules(COVERS_BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
set(COVERS_BENCH_SUPPORT ${CMAKE_SOURCE_DIR}/tests/support)
add_executable(covers_bench covers_bench.cpp
  ${COVERS_BENCH_SUPPORT}/hostile_covers.cpp ${COVERS_BENCH_SUPPORT}/epub_builder.cpp
  ${COVERS_BENCH_SUPPORT}/temp_folder.cpp)
target_link_libraries(covers_bench PRIVATE inkview_internals fixture_writers ZLIB::ZLIB PkgConfig::COVERS_BENCH_LIBZIP)
bookinfo_warnings(covers_bench)
