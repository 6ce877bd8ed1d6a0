# Start-up of bookinfo headless on the sample book, against the floor of
# starting /bin/true, and the shared libraries it loads; run
#   build/<dir>/bench/startup_bench build/<dir>/bookinfo/bookinfo samples/sample.epub [ROUNDS]
# or build the target startup_bench_run.
add_executable(startup_bench startup_bench.cpp)
bookinfo_warnings(startup_bench)

if(TARGET bookinfo)
  add_custom_target(startup_bench_run
    COMMAND startup_bench $<TARGET_FILE:bookinfo> ${CMAKE_SOURCE_DIR}/samples/sample.epub
    DEPENDS startup_bench bookinfo
    USES_TERMINAL
    COMMENT "bookinfo's headless start-up")
endif()
