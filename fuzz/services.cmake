# libFuzzer targets of the device services: cover pictures alone, whole
# EPUB containers through the cover search, and package documents alone.
# Seeds: fuzz/seeds/services_picture, fuzz/seeds/services_epub and
# fuzz/seeds/opf, e.g.
#   build/fuzz-x/fuzz/services_epub_fuzzer -max_total_time=300 corpus/ fuzz/seeds/services_epub
bookinfo_add_fuzzer(services_picture_fuzzer services_picture_fuzzer.cpp)
target_link_libraries(services_picture_fuzzer PRIVATE inkview_internals)
bookinfo_add_fuzzer(services_epub_fuzzer services_epub_fuzzer.cpp)
target_link_libraries(services_epub_fuzzer PRIVATE inkview_internals)
bookinfo_add_fuzzer(services_package_fuzzer services_package_fuzzer.cpp)
target_link_libraries(services_package_fuzzer PRIVATE inkview_internals)
