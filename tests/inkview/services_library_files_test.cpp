// Whether the library may run or load one of its own files: the file and
// every folder it is reached through must belong to root or to the user,
// and no one else may write them, links followed by hand. Built in a folder of the build tree,
// which the tests take to be trusted (as the build's own programs must).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epub_builder.h"
#include "support/library_files.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path base = fs::path(INKVIEW_TRUSTED_SCRATCH) / ("library-files-" + std::to_string(getpid()));
    Scratch()
    {
        fs::remove_all(base);
        fs::create_directories(base);
        chmod(base.c_str(), 0755);
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

void make(const fs::path &path, mode_t mode)
{
    fs::create_directories(path.parent_path());
    fixtures::write_file(path, "#!/bin/sh\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void folder(const fs::path &path, mode_t mode)
{
    fs::create_directories(path);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct TrustRow {
    const char *name;
    void (*build)(const fs::path &base); // makes base/tree/lib/inkview/helper
    std::string refused;                 // "" when trusted; else the reason after base
};

const TrustRow trust_rows[] = {
    {"owner-only folders and file", [](const fs::path &base) { make(base / "tree/lib/inkview/helper", 0755); }, ""},
    {"a read-only file", [](const fs::path &base) { make(base / "tree/lib/inkview/helper", 0500); }, ""},
    {"a file anyone can write", [](const fs::path &base) { make(base / "tree/lib/inkview/helper", 0757); },
     "/tree/lib/inkview/helper can be written by anyone"},
    {"a file its group can write", [](const fs::path &base) { make(base / "tree/lib/inkview/helper", 0775); },
     "/tree/lib/inkview/helper can be written by its group"},
    {"a folder anyone can write",
     [](const fs::path &base) {
         make(base / "tree/lib/inkview/helper", 0755);
         folder(base / "tree", 0777);
     },
     "the folder <base>/tree can be written by anyone"},
    // Entries of a sticky folder can be swapped only by their owners: ours
    // (or root's) are safe there.
    {"our entries in a sticky folder anyone can write, as /tmp",
     [](const fs::path &base) {
         make(base / "tree/lib/inkview/helper", 0755);
         folder(base / "tree/lib", 01777);
     },
     ""},
    {"a file anyone can write, in a sticky folder",
     [](const fs::path &base) {
         make(base / "tree/lib/inkview/helper", 01757);
         folder(base / "tree/lib/inkview", 01777);
     },
     "/tree/lib/inkview/helper can be written by anyone"},
    {"a folder its group can write",
     [](const fs::path &base) {
         make(base / "tree/lib/inkview/helper", 0755);
         folder(base / "tree/lib/inkview", 0775);
     },
     "the folder <base>/tree/lib/inkview can be written by its group"},
    // A link to a trusted program, planted in a folder anyone can write:
    // the real path alone would look trusted.
    {"a link in a folder anyone can write",
     [](const fs::path &base) {
         make(base / "trusted/program", 0755);
         folder(base / "tree/lib/inkview", 0777);
         fs::create_symlink(base / "trusted/program", base / "tree/lib/inkview/helper");
     },
     "the folder <base>/tree/lib/inkview can be written by anyone"},
    {"a link from a trusted folder into one anyone can write",
     [](const fs::path &base) {
         make(base / "open/inkview/helper", 0755);
         folder(base / "open", 0777);
         folder(base / "tree", 0755);
         fs::create_symlink("../open", base / "tree/lib");
     },
     "the folder <base>/open can be written by anyone"},
    {"relative links in trusted folders",
     [](const fs::path &base) {
         make(base / "real/helper", 0755);
         folder(base / "tree/lib", 0755);
         fs::create_symlink("../../real", base / "tree/lib/inkview");
     },
     ""},
    {"a folder in the file's place", [](const fs::path &base) { folder(base / "tree/lib/inkview/helper", 0755); },
     "<base>/tree/lib/inkview/helper is not a regular file"},
    {"a link to itself",
     [](const fs::path &base) {
         folder(base / "tree/lib/inkview", 0755);
         fs::create_symlink("helper", base / "tree/lib/inkview/helper");
     },
     "<base>/tree/lib/inkview/helper is a chain of too many links"},
};

// "" when trusted, else the reason.
std::string refusal(const fs::path &path, uid_t user = ::geteuid())
{
    const auto trusted = inkview::trusted_file(path, user);
    return trusted ? "" : trusted.reason();
}

std::string with_base(std::string text, const fs::path &base)
{
    if (const auto at = text.find("<base>"); at != std::string::npos) return text.replace(at, 6, base.string());
    if (text.starts_with("/")) return base.string() + text;
    return text;
}

TEST(LibraryFiles, OnlyFilesNoOneElseCanWriteAreUsed)
{
    for (const TrustRow &row : trust_rows) {
        SCOPED_TRACE(row.name);
        const Scratch scratch;
        ASSERT_EQ(refusal(scratch.base), scratch.base.string() + " is not a regular file")
            << "the build tree itself must be writable by its owner alone";
        row.build(scratch.base);
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper"), with_base(row.refused, scratch.base));
    }
}

// In a sticky folder others can write, an entry that belongs to another
// user is theirs to replace: a folder, or a link, of theirs is refused.
// Giving a file away takes root.
TEST(LibraryFiles, AnotherUsersEntryInASharedStickyFolderIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    const uid_t other = 65534;
    {
        const Scratch scratch;
        make(scratch.base / "tree/lib/inkview/helper", 0755);
        folder(scratch.base / "tree/lib", 01777);
        ASSERT_EQ(::chown((scratch.base / "tree/lib/inkview").c_str(), other, other), 0);
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper"),
                  (scratch.base / "tree/lib/inkview").string() +
                      " belongs to another user, in a folder others can write");
    }
    {
        const Scratch scratch;
        make(scratch.base / "trusted/inkview/helper", 0755);
        folder(scratch.base / "tree/lib", 01777);
        fs::create_symlink(scratch.base / "trusted/inkview", scratch.base / "tree/lib/inkview");
        ASSERT_EQ(::lchown((scratch.base / "tree/lib/inkview").c_str(), other, other), 0);
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper"),
                  (scratch.base / "tree/lib/inkview").string() +
                      " belongs to another user, in a folder others can write");
    }
    {
        // The same folder of another user where no one else can write the
        // folder it is in: its owner can still replace what it holds.
        const Scratch scratch;
        make(scratch.base / "tree/lib/inkview/helper", 0755);
        ASSERT_EQ(::chown((scratch.base / "tree/lib/inkview").c_str(), other, other), 0);
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper"),
                  "the folder " + (scratch.base / "tree/lib/inkview").string() + " belongs to another user");
    }
}

// Files and folders of mode 755 that belong to someone other than root and
// the user are refused, wherever they are on the path: their owner can
// replace them at will. Seen as another user, our own files are someone
// else's; root's stay trusted.
TEST(LibraryFiles, FilesAndFoldersOfAnotherUserAreRefused)
{
    const uid_t us = ::geteuid();
    if (us == 0) GTEST_SKIP() << "root's files are trusted for every user: run as another user";
    const uid_t someone_else = us + 1;
    const struct {
        const char *name;
        void (*build)(const fs::path &base);
    } rows[] = {
        {"the helper", [](const fs::path &base) { make(base / "tree/lib/inkview/helper", 0755); }},
        {"through a link, the folder it leads to",
         [](const fs::path &base) {
             make(base / "real/helper", 0755);
             fs::create_directories(base / "tree/lib");
             fs::create_symlink(base / "real", base / "tree/lib/inkview");
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Scratch scratch;
        row.build(scratch.base);
        const fs::path helper = scratch.base / "tree/lib/inkview/helper";
        EXPECT_EQ(refusal(helper, us), "");
        // The first of ours on the path: the scratch folder or one above it.
        const std::string seen = refusal(helper, someone_else);
        EXPECT_TRUE(seen.ends_with(" belongs to another user")) << seen;
        EXPECT_TRUE(seen.starts_with("the folder ")) << seen;
    }
}

// Run as root, the files given to another user: each place on the path.
TEST(LibraryFiles, AnotherUsersFileOrFolderOnThePathIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    const uid_t other = 65534;
    const struct {
        const char *name;
        const char *given; // below base
        const char *refused;
    } rows[] = {
        {"the helper", "tree/lib/inkview/helper", "<base>/tree/lib/inkview/helper belongs to another user"},
        {"its folder", "tree/lib/inkview", "the folder <base>/tree/lib/inkview belongs to another user"},
        {"a folder above", "tree", "the folder <base>/tree belongs to another user"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Scratch scratch;
        make(scratch.base / "tree/lib/inkview/helper", 0755);
        ASSERT_EQ(::chown((scratch.base / row.given).c_str(), other, other), 0);
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper"), with_base(row.refused, scratch.base));
        EXPECT_EQ(refusal(scratch.base / "tree/lib/inkview/helper", other), "") << "the owner's own files";
    }
}

TEST(LibraryFiles, LookedForInTheNamedFolderAndRefusedWithTheReason)
{
    const Scratch scratch;
    make(scratch.base / "lib/helper", 0755);
    inkview::look_for_library_files_in(scratch.base / "lib");
    inkview::LibraryFile file = inkview::library_file("helper");
    EXPECT_EQ(file.path, scratch.base / "lib/helper");
    EXPECT_TRUE(file.usable) << file.usable.reason();
    folder(scratch.base / "lib", 0777);
    file = inkview::library_file("helper");
    EXPECT_EQ(file.usable.reason(), "is refused: the folder " + (scratch.base / "lib").string() +
                                        " can be written by anyone, so others could have put it there");
    // A missing file is no refusal: the caller says it is missing.
    EXPECT_TRUE(inkview::library_file("missing").usable);
    inkview::look_for_library_files_in(INKVIEW_BUILD_LIBRARY_DIR);
}

} // namespace
