# GIF decoder against giflib (Debian's libgif-dev). The input files are made
# at build time into the build folder by gif_make_files (with the tests'
# GIF writer); run
#   build/<dir>/bench/gif_bench build/<dir>/bench/gif-files [ROUNDS]
# or build the target gif_bench_run.
find_library(GIF_LIBRARY gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)

include(${CMAKE_SOURCE_DIR}/cmake/FixtureWriters.cmake)
add_executable(gif_make_files gif_make_files.cpp)
target_link_libraries(gif_make_files PRIVATE fixture_writers m)
bookinfo_warnings(gif_make_files)

set(GIF_BENCH_FILES_DIR ${CMAKE_CURRENT_BINARY_DIR}/gif-files)
add_custom_command(
  OUTPUT ${GIF_BENCH_FILES_DIR}/photo.gif ${GIF_BENCH_FILES_DIR}/interlaced.gif ${GIF_BENCH_FILES_DIR}/frames.gif
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GIF_BENCH_FILES_DIR}
  COMMAND gif_make_files ${GIF_BENCH_FILES_DIR}
  DEPENDS gif_make_files
  COMMENT "Writing the GIF benchmark's input files")
add_custom_target(gif_bench_files ALL DEPENDS ${GIF_BENCH_FILES_DIR}/photo.gif)

add_executable(gif_bench gif_bench.cpp)
target_include_directories(gif_bench PRIVATE ${GIF_INCLUDE_DIR})
target_link_libraries(gif_bench PRIVATE graydecoders ${GIF_LIBRARY} m)
bookinfo_warnings(gif_bench)
add_dependencies(gif_bench gif_bench_files)

# cmake --build <dir> --target gif_bench_run: the benchmark with its files.
add_custom_target(gif_bench_run
  COMMAND gif_bench ${GIF_BENCH_FILES_DIR}
  DEPENDS gif_bench
  USES_TERMINAL
  COMMENT "GIF decoder against giflib")
