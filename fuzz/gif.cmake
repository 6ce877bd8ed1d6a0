# libFuzzer target of the GIF decoder; seeds in fuzz/seeds/gif/. Run it with
# -close_fd_mask=2 (the decoder's diagnostics go to stderr). In this build the
# decoder treats rasters above a million pixels as out of memory, so that a
# few header bytes cannot turn every run into a gigabyte allocation.
bookinfo_add_fuzzer(lzw_to_gray_fuzzer lzw_to_gray_fuzzer.cpp)
target_link_libraries(lzw_to_gray_fuzzer PRIVATE lzw_to_gray)
target_compile_definitions(lzw_to_gray PRIVATE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
