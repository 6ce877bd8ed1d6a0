# libFuzzer target of the TIFF decoder; seeds in fuzz/seeds/tiff/. Run, e.g.:
#   mkdir -p build/fuzz/tiff-corpus
#   build/fuzz/fuzz/tagged_to_gray_fuzzer -max_total_time=1800 -max_len=32768 \
#       build/fuzz/tiff-corpus fuzz/seeds/tiff ../shared/corpus/tiff
# Findings go, minimised, to tests/regress/tiff/, which the unit tests decode.
find_package(TIFF REQUIRED)
bookinfo_add_fuzzer(tagged_to_gray_fuzzer tagged_to_gray_fuzzer.cpp)
target_link_libraries(tagged_to_gray_fuzzer PRIVATE tagged_to_gray TIFF::TIFF)
