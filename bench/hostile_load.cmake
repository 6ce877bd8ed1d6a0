# Loading hostile package documents (entity expansion, millions of sibling
# texts, thousands of attributes): time and peak memory of each load in a
# child process, beside an ordinary book. Run
#   build/<dir>/bench/hostile_load_bench [FOLDER] [LIMIT_SECONDS]
add_executable(hostile_load_bench hostile_load_bench.cpp)
target_include_directories(hostile_load_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(hostile_load_bench PRIVATE bookinfo_core)
bookinfo_warnings(hostile_load_bench)
