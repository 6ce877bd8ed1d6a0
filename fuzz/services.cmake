# libFuzzer targets of the device services: cover pictures alone, and whole
# EPUB containers through the cover search.
bookinfo_add_fuzzer(services_picture_fuzzer services_picture_fuzzer.cpp)
target_link_libraries(services_picture_fuzzer PRIVATE inkview)
bookinfo_add_fuzzer(services_epub_fuzzer services_epub_fuzzer.cpp)
target_link_libraries(services_epub_fuzzer PRIVATE inkview)
bookinfo_add_fuzzer(services_package_fuzzer services_package_fuzzer.cpp)
target_link_libraries(services_package_fuzzer PRIVATE inkview)
