# The information page, its events, the open-with menu and a random event
# storm, each run on the host device library in child processes (see
# page_harness.h) and checked through its call trace and snapshots.
add_library(page_harness STATIC ${CMAKE_CURRENT_SOURCE_DIR}/page_harness.cpp)
target_include_directories(page_harness PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(page_harness PUBLIC bookinfo_core test_support PNG::PNG)
bookinfo_warnings(page_harness)

# The trace's own quoting, to write the lines expected.
bookinfo_add_gtest(page_layout_test SOURCES page_layout_test.cpp LIBS page_harness inkview_internals)
bookinfo_add_gtest(page_events_test SOURCES page_events_test.cpp LIBS page_harness)
bookinfo_add_gtest(menu_test SOURCES menu_test.cpp LIBS page_harness)
bookinfo_add_gtest(page_snapshot_test SOURCES page_snapshot_test.cpp LIBS page_harness)
bookinfo_add_gtest(event_storm_test SOURCES event_storm_test.cpp LIBS page_harness)
bookinfo_add_gtest(page_trace_test SOURCES page_trace_test.cpp LIBS page_harness)
bookinfo_add_gtest(page_artwork_test SOURCES page_artwork_test.cpp LIBS bookinfo_core)

# The trace names handlers from the dynamic symbol table, as for bookinfo.
foreach(page_test IN ITEMS page_layout_test page_events_test menu_test page_snapshot_test event_storm_test)
  if(TARGET ${page_test})
    set_target_properties(${page_test} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endforeach()

if(TARGET bookinfo)
  # The whole program on the sample book.
  target_compile_definitions(page_snapshot_test PRIVATE
    BOOKINFO_PROGRAM="$<TARGET_FILE:bookinfo>"
    BOOKINFO_SAMPLE_BOOK="${CMAKE_SOURCE_DIR}/samples/sample.epub")
  add_dependencies(page_snapshot_test bookinfo)
endif()
