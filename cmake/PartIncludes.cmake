# The include check of the host library's parts, apart so that a test can
# run it on files of its own (cmake -P). part_include_fault(RESULT ROOT
# PART_FOLDERS ALLOWED FILES...) reads each file (relative to ROOT) and sets
# RESULT to the first include of a header in one of PART_FOLDERS that is
# not in ALLOWED, "file: line", or to "" when there is none.
function(part_include_fault result root part_folders allowed)
  foreach(file IN LISTS ARGN)
    file(STRINGS ${root}/${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
      if(folder IN_LIST part_folders AND NOT folder IN_LIST allowed)
        set(${result} "${file}: ${line}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()
