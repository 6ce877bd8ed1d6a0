# The built-in artwork: draw_artwork, built for the build machine, draws the
# six pictures from art/draw_artwork.cpp and writes them as constant data
# (and PNG previews beside it, to look at).
add_executable(draw_artwork ${CMAKE_CURRENT_SOURCE_DIR}/art/draw_artwork.cpp)
target_link_libraries(draw_artwork PRIVATE PNG::PNG)
bookinfo_warnings(draw_artwork)

set(BOOKINFO_ARTWORK_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/artwork.cpp)
set(BOOKINFO_ARTWORK_PREVIEW ${CMAKE_CURRENT_BINARY_DIR}/artwork-preview)
add_custom_command(
  OUTPUT ${BOOKINFO_ARTWORK_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOOKINFO_ARTWORK_PREVIEW}
  COMMAND draw_artwork ${BOOKINFO_ARTWORK_SOURCE} ${BOOKINFO_ARTWORK_PREVIEW}
  DEPENDS draw_artwork
  COMMENT "Drawing the built-in artwork"
  VERBATIM)
target_sources(bookinfo_core PRIVATE ${BOOKINFO_ARTWORK_SOURCE})
