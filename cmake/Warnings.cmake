# Project-wide warning flags; every target of ours calls bookinfo_warnings().
function(bookinfo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
