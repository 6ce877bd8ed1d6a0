# Configures, builds and runs the ThreadSanitizer build of the decoders.
# Run as cmake -P with SOURCE_DIR (the tree), BINARY_DIR (the build's
# folder), CXX (the compiler) and CORPUS defined.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/decoders/thread_sanitizer -B ${BINARY_DIR}
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX}
                        -DBOOKINFO_SOURCE_DIR=${SOURCE_DIR}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ThreadSanitizer build cannot be configured")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 2 OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ThreadSanitizer build failed")
endif()
# A report ends the run at once, with a status of its own.
set(ENV{TSAN_OPTIONS} "halt_on_error=1:exitcode=66")
execute_process(COMMAND ${BINARY_DIR}/threads_test ${CORPUS} RESULT_VARIABLE status)
if(status EQUAL 66)
  message(FATAL_ERROR "ThreadSanitizer reported a data race")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "threads_test failed with status ${status}")
endif()
