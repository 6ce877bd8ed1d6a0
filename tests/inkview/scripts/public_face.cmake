# The library's public face: its include folder holds inkview.h alone, and
# bookinfo's sources compile against that folder with nothing else of the
# library's in view (beside the bitmap record that inkview.h includes, the
# scans of XML documents and ZIP directories, the package-document rule and
# the helpers, targets of their own that both use). Run as cmake -P with SOURCE_DIR, CXX and the system
# include folders (INCLUDES, ;-separated) defined.
file(GLOB public RELATIVE "${SOURCE_DIR}/inkview/include" "${SOURCE_DIR}/inkview/include/*")
if(NOT public STREQUAL "inkview.h")
  message(FATAL_ERROR "inkview/include must hold inkview.h alone, not: ${public}")
endif()

set(flags -std=c++20 -fsyntax-only -Wall -Werror
  "-I${SOURCE_DIR}/bookinfo" "-I${SOURCE_DIR}/inkview/include" "-I${SOURCE_DIR}/xml_prescan" "-I${SOURCE_DIR}/epub_container"
  "-I${SOURCE_DIR}/zip_prescan"
  "-I${SOURCE_DIR}/helpers/include" "-I${SOURCE_DIR}/formats")
foreach(folder IN LISTS INCLUDES)
  if(folder)
    list(APPEND flags "-isystem${folder}")
  endif()
endforeach()
file(GLOB sources "${SOURCE_DIR}/bookinfo/*.cpp")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no bookinfo sources found under ${SOURCE_DIR}/bookinfo")
endif()
foreach(source IN LISTS sources)
  execute_process(COMMAND "${CXX}" ${flags} "${source}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${source} does not compile against the public header alone:\n${errors}")
  endif()
endforeach()
message(STATUS "${count} bookinfo sources compile against inkview/include alone")
