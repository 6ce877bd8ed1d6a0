# The host device library: the screen model and drawing, bitmaps, text,
# the script parser, the settings, the trace and the event loop in-process
# on devices of the tests' own; what only a whole program shows (exit
# status, final snapshots, script errors, the window plugin) through a small
# device program run as a child process.
target_link_libraries(test_support PUBLIC PNG::PNG)

add_executable(inkview_probe programs/probe.cpp)
target_link_libraries(inkview_probe PRIVATE inkview)
# Exported, as bookinfo is, so that the trace names the probe's handlers.
set_target_properties(inkview_probe PROPERTIES ENABLE_EXPORTS ON)
bookinfo_warnings(inkview_probe)

bookinfo_add_gtest(inkview_drawing_test
  SOURCES screen_test.cpp bitmaps_test.cpp text_test.cpp script_test.cpp trace_test.cpp api_test.cpp
          settings_test.cpp device_test.cpp
  LIBS inkview_internals)
# The trace names handlers from the dynamic symbol table.
set_target_properties(inkview_drawing_test PROPERTIES ENABLE_EXPORTS ON)

set(INKVIEW_PROGRAM_TESTS events_test.cpp snapshot_test.cpp)
if(BOOKINFO_WINDOW)
  list(APPEND INKVIEW_PROGRAM_TESTS window_test.cpp)
endif()
bookinfo_add_gtest(inkview_program_test SOURCES ${INKVIEW_PROGRAM_TESTS} LIBS inkview_internals)
add_dependencies(inkview_program_test inkview_probe)
target_compile_definitions(inkview_program_test PRIVATE
  INKVIEW_PROBE="$<TARGET_FILE:inkview_probe>"
  INKVIEW_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/inkview"
  INKVIEW_WINDOW_BUILT=$<BOOL:${BOOKINFO_WINDOW}>)
if(BOOKINFO_WINDOW)
  # The window's own code in-process, and the plugin for the child runs.
  pkg_check_modules(INKVIEW_TEST_SDL2 REQUIRED IMPORTED_TARGET sdl2)
  target_sources(inkview_program_test PRIVATE ${CMAKE_SOURCE_DIR}/inkview/frontends/window/sdl_window.cpp)
  target_link_libraries(inkview_program_test PRIVATE PkgConfig::INKVIEW_TEST_SDL2)
  add_dependencies(inkview_program_test inkview_window)
endif()
