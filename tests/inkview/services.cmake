# The device services: configuration, file types and handler state,
# launching, covers. SVG covers are rendered by the library's helper
# program, or by a stand-in for it that answers well or badly.
add_executable(svg_render_stub programs/svg_render_stub.cpp)
bookinfo_warnings(svg_render_stub)

bookinfo_add_gtest(inkview_services_test
  SOURCES services_config_test.cpp services_filetypes_test.cpp services_launch_test.cpp
          services_covers_test.cpp services_cover_limits_test.cpp services_svg_renderer_test.cpp
  LIBS inkview_internals)
add_dependencies(inkview_services_test inkview_svg_render svg_render_stub)
target_compile_definitions(inkview_services_test PRIVATE
  INKVIEW_SVG_RENDER="$<TARGET_FILE:inkview_svg_render>"
  INKVIEW_SVG_STUB="$<TARGET_FILE:svg_render_stub>")

bookinfo_add_gtest(inkview_services_corpus_test
  SOURCES services_covers_corpus_test.cpp
  LIBS inkview_internals
  LABELS corpus)
add_dependencies(inkview_services_corpus_test inkview_svg_render)
