# Includes every *.cmake file of the calling folder, so that each module adds
# its own tests, fuzzers or benchmarks in a file of its own.
macro(bookinfo_include_parts)
  file(GLOB _bookinfo_parts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _bookinfo_parts)
  foreach(_part IN LISTS _bookinfo_parts)
    include("${_part}")
  endforeach()
endmacro()
