// Test programs lie deeper in the build tree than the programs whose place
// the library's own files are found from, so this object, linked into test
// programs alone, points the library at the build tree's folder of them
// before main runs. Installed programs have no such object: nothing at
// run time can change where they look.
#include "support/library_files.h"

namespace {

const bool pointed = [] {
    inkview::look_for_library_files_in(INKVIEW_BUILD_LIBRARY_DIR);
    return true;
}();

} // namespace
