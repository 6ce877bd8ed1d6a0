// Where the library's own files are looked for, and whether they may be
// used (see library_files.h). The check is the one OpenSSH's StrictModes
// makes of the files it trusts (every folder from the root down, and the
// file, belonging to root or to the user and writable by no group and no
// one else), made on each folder the path is resolved through rather than
// on its real path alone. A planted file needs a folder on the path that
// its planter owns or can write.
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

using services::Failure;
using services::Result;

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

bool ours_or_roots(const struct stat &status, uid_t user) { return status.st_uid == 0 || status.st_uid == user; }

// A sticky folder of root's or ours that others can write: its entries
// are safe when they are root's or ours.
bool shared_sticky_folder(const struct stat &status, uid_t user)
{
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) && (status.st_mode & (S_IWOTH | S_IWGRP)) &&
           ours_or_roots(status, user);
}

Result<void> judge(const std::filesystem::path &path, const struct stat &status, bool folder, uid_t user)
{
    const std::string what = std::string(folder ? "the folder " : "") + path.string();
    if (!ours_or_roots(status, user)) return Failure{what + " belongs to another user"};
    if (folder && shared_sticky_folder(status, user)) return {};
    if (status.st_mode & S_IWOTH) return Failure{what + " can be written by anyone"};
    if (status.st_mode & S_IWGRP) return Failure{what + " can be written by its group"};
    return {};
}

// The walk's state: where it stands, the links followed so far, whose
// files are trusted.
struct Walk {
    std::filesystem::path current;
    int links = 0;
    uid_t user = 0;
};

// Resolves `path` from `current` as the kernel does, one name at a time,
// following links by hand, and checks each folder passed through and the
// file it ends on: a link in a folder others can write could otherwise
// lead to any trusted program (a shell) under a trusted real path. Links
// themselves need no check: only who can write their folder can change
// them. The reason at the first that fails.
Result<void> resolve(const std::filesystem::path &path, Walk &walk)
{
    std::filesystem::path &current = walk.current;
    const auto fail = [](std::string why) -> Result<void> { return Failure{std::move(why)}; };
    struct stat status {};
    if (path.is_absolute()) {
        current = path.root_path();
        if (::stat(current.c_str(), &status) != 0) return fail(current.string() + " cannot be read");
        if (auto judged = judge(current, status, true, walk.user); !judged) return judged;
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
        if (shared_sticky_folder(folder_status, walk.user) && !ours_or_roots(status, walk.user))
            return fail(next.string() + " belongs to another user, in a folder others can write");
        if (S_ISLNK(status.st_mode)) {
            if (++walk.links > 40) return fail(next.string() + " is a chain of too many links");
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (error) return fail(next.string() + " cannot be read");
            if (auto followed = resolve(target, walk); !followed)
                return followed; // a relative target starts in current
            continue;
        }
        if (auto judged = judge(next, status, S_ISDIR(status.st_mode), walk.user); !judged) return judged;
        current = next;
    }
    return {};
}

} // namespace

Result<void> trusted_file(const std::filesystem::path &path, uid_t user)
{
    if (!path.is_absolute()) return Failure{path.string() + " is not an absolute path"};
    Walk walk;
    walk.user = user;
    if (auto resolved = resolve(path, walk); !resolved) return resolved;
    struct stat status {};
    if (::stat(walk.current.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return Failure{path.string() + " is not a regular file"};
    return {};
}

LibraryFile library_file(const std::string &name)
{
    LibraryFile file;
    const std::filesystem::path &chosen = chosen_folder();
    if (!chosen.empty())
        file.path = chosen / name;
    else if (const std::filesystem::path tree = own_tree(); !tree.empty())
        file.path = tree / INKVIEW_PLUGIN_INSTALL_DIR / name;
    else
        return file;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file.path, error))) return file;
    if (const auto trusted = trusted_file(file.path); !trusted)
        file.usable = Failure{"is refused: " + trusted.reason() + ", so others could have put it there"};
    return file;
}

void look_for_library_files_in(std::filesystem::path folder) { chosen_folder() = std::move(folder); }

} // namespace inkview
