# Project-wide warning flags; every target of ours calls bookinfo_warnings().
# Conversions that may change a value or its sign, and names that hide
# others, are reported too: where a value is known to fit, the code says so
# with a cast; where it may not, it checks.
function(bookinfo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endfunction()
