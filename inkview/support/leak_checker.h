// What the sanitizers' leak checker is told about the system libraries
// under the library. Internal to inkview.
#pragma once

namespace inkview {

// Does nothing; calling it keeps the leak checker's hooks, which live in
// the same file, in every program linked with the static library.
void keep_leak_checker_hooks();

} // namespace inkview
