# The include check of the host library's parts (cmake/PartIncludes.cmake)
# on a tree of its own: a part's files may include the headers of their own
# part, of the parts it links and of anything that is not a part; any other
# part's header is found, in a source or a header, with the line that
# names it. Run as cmake -P with SOURCE_DIR and WORK_DIR defined.
cmake_minimum_required(VERSION 3.22)
include(${SOURCE_DIR}/cmake/PartIncludes.cmake)
set(parts device input support text)
set(root ${WORK_DIR}/part_includes)
file(REMOVE_RECURSE ${root})

# name | file | its text | the parts allowed | the fault expected ("" none)
set(cases
  "own and linked|input/script.cpp|#include \"input/script.h\"\n#include \"support/result.h\"\n|input,support|"
  "not a part|input/script.cpp|#include \"helpers/result.h\"\n#include <vector>\n|input|"
  "a source reaching up|input/events.cpp|#include \"input/events.h\"\n#include \"device/device.h\"\n|input,support|input/events.cpp: #include \"device/device.h\""
  "a header reaching sideways|text/fonts.h|#pragma once\n#include \"input/script.h\"\n|text,support|text/fonts.h: #include \"input/script.h\""
  "an include in a comment|text/shaping.cpp|// #include \"device/device.h\" is not read\n|text|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(GET fields 3 allowed_text)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 4)
    list(GET fields 4 expected)
  endif()
  string(REPLACE "," ";" allowed "${allowed_text}")
  file(WRITE ${root}/${file} "${text}")
  part_include_fault(fault ${root} "${parts}" "${allowed}" ${file})
  if(NOT fault STREQUAL expected)
    message(FATAL_ERROR "${name}: found \"${fault}\", expected \"${expected}\"")
  endif()
endforeach()
message(STATUS "part includes: every case as expected")
