# The writers of BMP, GIF and TIFF files built in code, kept with the test
# support and shared by the tests and the benchmarks, which make their
# input files with them.
include_guard(GLOBAL)
find_package(TIFF REQUIRED)
add_library(fixture_writers STATIC
  ${CMAKE_SOURCE_DIR}/tests/support/bmp_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/gif_writer.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/tiff_writer.cpp)
target_include_directories(fixture_writers PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fixture_writers PUBLIC TIFF::TIFF)
bookinfo_warnings(fixture_writers)
