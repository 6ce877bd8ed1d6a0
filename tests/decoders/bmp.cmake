# BMP decoder tests: cases over files built in code, regression inputs, and
# the shared corpus compared with its reference pictures.
bookinfo_add_gtest(dib_to_gray_test SOURCES dib_to_gray_test.cpp LIBS TIFF::TIFF ${CMAKE_DL_LIBS})
bookinfo_add_gtest(dib_to_gray_corpus_test SOURCES dib_to_gray_corpus_test.cpp LIBS TIFF::TIFF PNG::PNG
  LABELS corpus)
