# Tests of the GIF decoder: cases on files built in code, and the shared
# corpus against its reference frames, index files and pictures.
bookinfo_add_gtest(lzw_to_gray_test SOURCES lzw_to_gray_test.cpp)
bookinfo_add_gtest(lzw_to_gray_corpus_test SOURCES lzw_to_gray_corpus_test.cpp LIBS PNG::PNG LABELS corpus)
