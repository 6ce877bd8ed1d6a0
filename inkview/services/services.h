// The simulated device's own services, behind the public functions of
// inkview.h: configuration, file types and handlers, covers, launching.
// These are the library's inner calls: the public wrappers trace, these
// do not. Internal to inkview.
#pragma once

#include <string>

#include "inkview.h"
#include "services/result.h"

namespace inkview::services {

// What the services keep for one device (config.h); the device hands it to
// each call.
struct ServiceState;

// The device configuration, the file that the settings name (see
// device/settings.h). Loaded once; a missing file is an empty configuration.
InkConfig *global_config(ServiceState &kept);

// Why the device configuration is not the whole file (one that is not a
// regular file, cannot be opened or is cut), or "".
const std::string &global_config_reason(const ServiceState &kept);

// The value of key, else the default; fails when there is neither.
Result<const char *> read_string(InkConfig *config, const char *key, const char *deflt);

// Path of the configuration file in use and of the state file beside it ("<config>.state"), which keeps the
// handler chosen for each book; both "" when the device has no configuration (no home folder known), and then
// no choice is recorded.
std::string config_path(const ServiceState &kept);
std::string state_path(const ServiceState &kept);

// The file type of path by its extension (lower-cased), with the programs
// registered as "filetype.<ext> = A,B"; fails when the path has no
// extension. The record is never freed.
Result<const InkFileType *> file_type(ServiceState &kept, const char *path);

// Records name as the handler of path in the state file, which is
// rewritten through a temporary file and a rename; an empty name forgets.
void set_file_handler(const ServiceState &kept, const char *path, const char *name);

// The handler recorded for path, or "" when none.
std::string file_handler(const ServiceState &kept, const char *path);

// Launches the handler's "app.<name>" command with the path as one
// argument, or says on standard output which application would open it.
// The handler is the one recorded for the book, else the first registered
// for its type. The program is started without a shell and not waited for;
// param and flags have no meaning on the host.
void open_book(ServiceState &kept, const char *path, const char *param, int flags);

// The book's cover scaled to fit width x height, depth 8, malloc'd, or why
// there is none (it cannot be found or decoded).
Result<ibitmap *> book_cover(const ServiceState &kept, const char *path, int width, int height);

} // namespace inkview::services
