# The text engine on 20 kB descriptions, against HarfBuzz shaping alone:
#   build/<dir>/bench/text_bench [ROUNDS]
pkg_check_modules(TEXT_BENCH_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
add_executable(text_bench text_bench.cpp)
target_link_libraries(text_bench PRIVATE inkview_internals PkgConfig::TEXT_BENCH_HARFBUZZ)
bookinfo_warnings(text_bench)
