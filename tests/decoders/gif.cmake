# Tests of the GIF decoder: cases on files built in code, and the shared
# corpus against its reference frames, index files and pictures.
bookinfo_add_gtest(lzw_to_gray_test SOURCES lzw_to_gray_test.cpp)
bookinfo_add_gtest(lzw_to_gray_corpus_test SOURCES lzw_to_gray_corpus_test.cpp LIBS PNG::PNG LABELS corpus)

# The togray tool, run as a program.
if(TARGET togray)
  bookinfo_add_gtest(togray_test SOURCES togray_test.cpp LIBS PNG::PNG)
  target_compile_definitions(togray_test PRIVATE TOGRAY_PATH="$<TARGET_FILE:togray>")
  add_dependencies(togray_test togray)
endif()
