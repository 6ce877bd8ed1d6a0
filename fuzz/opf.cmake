# Package documents through the markup scan, the metadata reader and the
# description flattener, descriptions straight through the flattener.
find_package(LibXml2 REQUIRED)
bookinfo_add_fuzzer(opf_fuzzer
  ${CMAKE_CURRENT_SOURCE_DIR}/opf_fuzzer.cpp
  ${CMAKE_SOURCE_DIR}/bookinfo/markup_scan.cpp
  ${CMAKE_SOURCE_DIR}/bookinfo/metadata.cpp
  ${CMAKE_SOURCE_DIR}/bookinfo/bounded_text.cpp
  ${CMAKE_SOURCE_DIR}/bookinfo/description.cpp)
target_include_directories(opf_fuzzer PRIVATE
  ${CMAKE_SOURCE_DIR}/bookinfo ${CMAKE_SOURCE_DIR}/inkview/include ${CMAKE_SOURCE_DIR}/decoders)
target_link_libraries(opf_fuzzer PRIVATE LibXml2::LibXml2)
