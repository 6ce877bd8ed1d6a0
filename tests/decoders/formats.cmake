# The project's picture-format sniffer.
bookinfo_add_gtest(picture_format_test SOURCES picture_format_test.cpp LIBS picture_format)

# The bitmap record that graydecoders.h shares with inkview.h.
add_test(NAME ibitmap_same_in_both_headers
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/same_ibitmap.sh ${CMAKE_SOURCE_DIR}/decoders/graydecoders.h
          ${CMAKE_SOURCE_DIR}/inkview/include/inkview.h)
set_tests_properties(ibitmap_same_in_both_headers PROPERTIES LABELS unit)
