# Tests of the TIFF decoder: unit cases on files written with libtiff, and the
# shared corpus against its reference pictures.
find_package(TIFF REQUIRED)
bookinfo_add_gtest(tagged_to_gray_test SOURCES tagged_to_gray_test.cpp LIBS TIFF::TIFF)
bookinfo_add_gtest(tagged_to_gray_corpus_test SOURCES tagged_to_gray_corpus_test.cpp
  LIBS TIFF::TIFF PNG::PNG LABELS corpus)
