# libFuzzer target of the BMP decoder; seeds in fuzz/seeds/bmp/.
find_package(TIFF REQUIRED)
bookinfo_add_fuzzer(dib_to_gray_fuzzer dib_to_gray_fuzzer.cpp)
target_link_libraries(dib_to_gray_fuzzer PRIVATE dib_to_gray TIFF::TIFF)
