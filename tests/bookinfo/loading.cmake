# bookinfo's loading: the metadata reader and the description flattener on
# their own, the loading core on EPUBs built by the tests, the program run
# end to end, and the program over the shared corpus of books.
find_package(LibXml2 REQUIRED)

bookinfo_add_gtest(metadata_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/metadata_test.cpp
          ${CMAKE_SOURCE_DIR}/bookinfo/metadata.cpp
          ${CMAKE_SOURCE_DIR}/bookinfo/bounded_text.cpp
  LIBS LibXml2::LibXml2)
target_include_directories(metadata_test PRIVATE
  ${CMAKE_SOURCE_DIR}/bookinfo ${CMAKE_SOURCE_DIR}/inkview/include ${CMAKE_SOURCE_DIR}/decoders)

bookinfo_add_gtest(description_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/description_test.cpp
          ${CMAKE_SOURCE_DIR}/bookinfo/metadata.cpp
          ${CMAKE_SOURCE_DIR}/bookinfo/bounded_text.cpp
          ${CMAKE_SOURCE_DIR}/bookinfo/description.cpp
  LIBS LibXml2::LibXml2)
target_include_directories(description_test PRIVATE
  ${CMAKE_SOURCE_DIR}/bookinfo ${CMAKE_SOURCE_DIR}/inkview/include ${CMAKE_SOURCE_DIR}/decoders)

bookinfo_add_gtest(loading_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loading_test.cpp
  LIBS bookinfo_core)

# The whole program, as a child process of the tests.
if(TARGET bookinfo)
  bookinfo_add_gtest(bookinfo_e2e_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bookinfo_e2e_test.cpp)
  bookinfo_add_gtest(bookinfo_corpus_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bookinfo_corpus_test.cpp
    LIBS LibXml2::LibXml2 LABELS corpus)
  target_include_directories(bookinfo_corpus_test PRIVATE ${CMAKE_SOURCE_DIR}/bookinfo)
  foreach(test bookinfo_e2e_test bookinfo_corpus_test)
    target_compile_definitions(${test} PRIVATE BOOKINFO_PROGRAM="$<TARGET_FILE:bookinfo>"
      BOOKINFO_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/fontconfig.supp")
    add_dependencies(${test} bookinfo)
  endforeach()
endif()

# The bounded reader against libxml2's own calls, and the markup scan.
bookinfo_add_gtest(bounded_text_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bounded_text_test.cpp
  LIBS bookinfo_core)
bookinfo_add_gtest(markup_scan_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/markup_scan_test.cpp
  LIBS bookinfo_core)
bookinfo_add_gtest(hostile_load_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hostile_load_test.cpp
  LIBS bookinfo_core)
