# bookinfo against the library's public include folder alone.
find_package(LibXml2 REQUIRED)
pkg_check_modules(PUBLIC_FACE_LIBZIP REQUIRED libzip)
add_test(NAME inkview_public_face
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DCXX=${CMAKE_CXX_COMPILER}
          "-DINCLUDES=${LIBXML2_INCLUDE_DIRS};${PUBLIC_FACE_LIBZIP_INCLUDE_DIRS}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/public_face.cmake)
set_tests_properties(inkview_public_face PROPERTIES LABELS unit)
