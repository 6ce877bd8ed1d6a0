// Where the library's own files are looked for, and whether they may be
// used (see library_files.h). The check is the one OpenSSH makes of the
// files it trusts (every folder from the root down writable by no group
// and no one else: only by its owner, and root), made on each folder the
// path is resolved through rather than on its real path alone. A planted
// file needs a folder on the path that its planter can write.
//
// One kind of shared folder passes: a sticky one (as /tmp) that belongs to
// root or to us. In it, an entry can be renamed or removed only by its own
// owner, the folder's owner and root, so an entry that belongs to root or
// to us cannot be swapped by anyone else; an entry there that belongs to
// someone else is refused.
#include "support/library_files.h"

#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace inkview {
namespace {

std::filesystem::path &chosen_folder()
{
    static std::filesystem::path folder;
    return folder;
}

// The program's own install tree: the folder above the one it lies in.
std::filesystem::path own_tree()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return {};
    return program.parent_path().parent_path();
}

bool ours_or_roots(const struct stat &status)
{
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// A sticky folder of root's or ours that others can write: its entries
// are safe when they are root's or ours.
bool shared_sticky_folder(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) && (status.st_mode & (S_IWOTH | S_IWGRP)) &&
           ours_or_roots(status);
}

std::string why_not(const std::filesystem::path &path, const struct stat &status, bool folder)
{
    const std::string what = std::string(folder ? "the folder " : "") + path.string();
    if (folder && shared_sticky_folder(status)) return {};
    if (status.st_mode & S_IWOTH) return what + " can be written by anyone";
    if (status.st_mode & S_IWGRP) return what + " can be written by its group";
    return {};
}

// Resolves `path` from `current` as the kernel does, one name at a time,
// following links by hand, and checks each folder passed through and the
// file it ends on: a link in a folder others can write could otherwise
// lead to any trusted program (a shell) under a trusted real path. Links
// themselves need no check: only who can write their folder can change
// them. False, with the reason, at the first that fails.
bool resolve(const std::filesystem::path &path, std::filesystem::path &current, int &links, std::string &reason)
{
    const auto fail = [&](std::string why) {
        reason = std::move(why);
        return false;
    };
    struct stat status {};
    if (path.is_absolute()) {
        current = path.root_path();
        if (::stat(current.c_str(), &status) != 0) return fail(current.string() + " cannot be read");
        if (std::string why = why_not(current, status, true); !why.empty()) return fail(why);
    }
    for (const std::filesystem::path &part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            current = current.parent_path(); // the physical parent: current has no links
            continue;
        }
        const std::filesystem::path next = current / part;
        struct stat folder_status {};
        if (::stat(current.c_str(), &folder_status) != 0) return fail(current.string() + " cannot be read");
        if (::lstat(next.c_str(), &status) != 0) return fail(next.string() + " cannot be read");
        if (shared_sticky_folder(folder_status) && !ours_or_roots(status))
            return fail(next.string() + " belongs to another user, in a folder others can write");
        if (S_ISLNK(status.st_mode)) {
            if (++links > 40) return fail(next.string() + " is a chain of too many links");
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (error) return fail(next.string() + " cannot be read");
            if (!resolve(target, current, links, reason)) return false; // a relative target starts in current
            continue;
        }
        if (std::string why = why_not(next, status, S_ISDIR(status.st_mode)); !why.empty()) return fail(why);
        current = next;
    }
    return true;
}

} // namespace

std::string untrusted_reason(const std::filesystem::path &path)
{
    if (!path.is_absolute()) return path.string() + " is not an absolute path";
    std::filesystem::path current;
    std::string reason;
    int links = 0;
    if (!resolve(path, current, links, reason)) return reason;
    struct stat status {};
    if (::stat(current.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return path.string() + " is not a regular file";
    return {};
}

LibraryFile library_file(const std::string &name)
{
    LibraryFile file;
    const std::filesystem::path &chosen = chosen_folder();
    if (!chosen.empty()) file.path = chosen / name;
    else if (const std::filesystem::path tree = own_tree(); !tree.empty())
        file.path = tree / INKVIEW_PLUGIN_INSTALL_DIR / name;
    else return file;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file.path, error))) return file;
    if (std::string reason = untrusted_reason(file.path); !reason.empty())
        file.refusal = "is refused: " + reason + ", so others could have put it there";
    return file;
}

void look_for_library_files_in(std::filesystem::path folder)
{
    chosen_folder() = std::move(folder);
}

} // namespace inkview
