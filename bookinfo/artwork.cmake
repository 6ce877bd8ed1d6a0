# The built-in artwork: draw_artwork draws the six pictures from
# art/draw_artwork.cpp and writes them as constant data (and PNG previews
# beside it, to look at). It runs during the build: built for the target,
# through the cross build's emulator when there is one, or, named by
# BOOKINFO_ARTWORK_GENERATOR, a draw_artwork built for the build machine
# (its output does not depend on the machine it runs on).
set(BOOKINFO_ARTWORK_GENERATOR "" CACHE FILEPATH
  "A draw_artwork program built for the build machine, for cross builds without an emulator")

if(BOOKINFO_ARTWORK_GENERATOR)
  set(BOOKINFO_ARTWORK_COMMAND ${BOOKINFO_ARTWORK_GENERATOR})
  set(BOOKINFO_ARTWORK_DEPENDS ${BOOKINFO_ARTWORK_GENERATOR})
elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "This cross build has no emulator to run draw_artwork with: build the program for "
    "this machine (cmake --build <native build> --target draw_artwork) and name it with "
    "-DBOOKINFO_ARTWORK_GENERATOR=<native build>/bookinfo/draw_artwork")
else()
  add_executable(draw_artwork ${CMAKE_CURRENT_SOURCE_DIR}/art/draw_artwork.cpp)
  target_link_libraries(draw_artwork PRIVATE PNG::PNG)
  bookinfo_warnings(draw_artwork)
  set(BOOKINFO_ARTWORK_COMMAND draw_artwork)
  set(BOOKINFO_ARTWORK_DEPENDS draw_artwork)
endif()

set(BOOKINFO_ARTWORK_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/artwork.cpp)
set(BOOKINFO_ARTWORK_PREVIEW ${CMAKE_CURRENT_BINARY_DIR}/artwork-preview)
add_custom_command(
  OUTPUT ${BOOKINFO_ARTWORK_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOOKINFO_ARTWORK_PREVIEW}
  COMMAND ${BOOKINFO_ARTWORK_COMMAND} ${BOOKINFO_ARTWORK_SOURCE} ${BOOKINFO_ARTWORK_PREVIEW}
  DEPENDS ${BOOKINFO_ARTWORK_DEPENDS}
  COMMENT "Drawing the built-in artwork"
  VERBATIM)
target_sources(bookinfo_core PRIVATE ${BOOKINFO_ARTWORK_SOURCE})
