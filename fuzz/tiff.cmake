# libFuzzer target of the TIFF decoder; seeds in fuzz/seeds/tiff/.
find_package(TIFF REQUIRED)
bookinfo_add_fuzzer(tagged_to_gray_fuzzer tagged_to_gray_fuzzer.cpp)
target_link_libraries(tagged_to_gray_fuzzer PRIVATE tagged_to_gray TIFF::TIFF)
