# bookinfo on a book whose archive holds 20,000 entries before its package
# document, against the one-entry book and libzip's checked open and name
# scan. Run: build/<dir>/bench/bookinfo_bench [BOOKINFO [ROUNDS]]; the books
# are written at first run into build/<dir>/bench/bookinfo-books.
if(TARGET bookinfo)
  pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_executable(bookinfo_bench bookinfo_bench.cpp)
  target_link_libraries(bookinfo_bench PRIVATE PkgConfig::BENCH_LIBZIP inkview_internals)
  target_compile_definitions(bookinfo_bench PRIVATE
    BOOKINFO_PATH="$<TARGET_FILE:bookinfo>"
    BOOKINFO_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/bookinfo-books"
    SAMPLE_PACKAGE_DOCUMENT="${CMAKE_SOURCE_DIR}/samples/book/OEBPS/content.opf")
  add_dependencies(bookinfo_bench bookinfo)
  bookinfo_warnings(bookinfo_bench)
endif()
