# The project's picture-format sniffer.
bookinfo_add_gtest(picture_format_test SOURCES picture_format_test.cpp LIBS picture_format)
