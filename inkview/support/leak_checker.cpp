// Blocks that the system libraries lose on their own: fontconfig while it
// parses the system's configuration files, D-Bus, which SDL opens for the
// window, and libhyphen while it reads some dictionaries (the French and
// German ones, once a process each); and, in the SVG helper, fontconfig's
// configuration of the font table, which is current until the process
// ends. In a sanitized build the leak checker is told so, so that
// programs on this library and their tests pass, and it keeps quiet about
// the suppressions on standard error, which the tests read.
#include "support/leak_checker.h"

namespace inkview {

void keep_leak_checker_hooks() {}

} // namespace inkview

#if BOOKINFO_ADDRESS_SANITIZER
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libhyphen.so\n";
}

extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif
