// File types by extension and the handler state kept beside the
// configuration.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "device/device.h"
#include "epub_builder.h"
#include "config_fixture.h"
#include "services/services.h"
#include "services/config.h"

namespace {

namespace services = inkview::services;

using config_fixture::use_config;

struct TypeRow {
    const char *name;
    const char *path;
    // Null means that file_type must give no record for the path; the loop then checks the reason
    // and skips the remaining fields.
    const char *extension; // null: no record
    // The comma-joined list expected in the record. An extension with no applications expects an
    // empty string, which EXPECT_STREQ tells apart from null.
    const char *programs;
};

// The test registers epub and pdf only, so the fb2 and gz rows show that an unregistered extension
// still gets a record. Extensions are expected in lower case and without the dot, and
// "backup.tar.gz" gives "gz". In "/home/me/.epub" the only dot begins the file name, so it starts
// no extension.
const TypeRow type_rows[] = {
    {"registered", "/books/novel.epub", "epub", "Reader,Other Reader"},
    {"upper case extension", "/books/NOVEL.EPUB", "epub", "Reader,Other Reader"},
    {"registered with no programs", "paper.pdf", "pdf", ""},
    {"not registered", "story.fb2", "fb2", ""},
    {"last dot counts", "backup.tar.gz", "gz", ""},
    {"dot in a folder name only", "/books.d/novel", nullptr, nullptr},
    {"no extension", "README", nullptr, nullptr},
    {"trailing dot", "novel.", nullptr, nullptr},
    {"leading dot only", "/home/me/.epub", nullptr, nullptr},
    {"empty path", "", nullptr, nullptr},
};

TEST(FileType, ByExtensionWithRegisteredPrograms)
{
    // pdf is registered with an empty value, which must read the same as an extension that is not
    // registered at all.
    use_config("types", "filetype.epub = Reader,Other Reader\nfiletype.pdf =\n");
    for (const TypeRow &row : type_rows) {
        SCOPED_TRACE(row.name);
        const auto type = services::file_type(inkview::device().services(), row.path);
        if (!row.extension) {
            EXPECT_FALSE(type);
            EXPECT_EQ(type.reason(), "the file name of \"" + std::string(row.path) + "\" has no extension");
            continue;
        }
        // A missing record ends the test here, because the checks below dereference it.
        ASSERT_TRUE(type) << type.reason();
        EXPECT_STREQ((*type)->extension, row.extension);
        EXPECT_STREQ((*type)->programs, row.programs);
        ASSERT_NE((*type)->description, nullptr);
        EXPECT_NE((*type)->icon, nullptr);
    }
    // A null path is told apart from an empty one: the empty path in the table fails for want of
    // an extension, this one with "no path".
    const auto none = services::file_type(inkview::device().services(), nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.reason(), "no path");
}

TEST(FileType, ProgramNamesAreTrimmed)
{
    use_config("types-trimmed", "filetype.epub = Rec , Other ,, \tThird\n");
    const auto type = services::file_type(inkview::device().services(), "a.epub");
    ASSERT_TRUE(type);
    // Blanks and tabs around each name go, but the empty name between the two commas stays, so
    // "Rec , Other ,, \tThird" becomes four entries and not three.
    EXPECT_STREQ((*type)->programs, "Rec,Other,,Third");
}

TEST(FileType, RecordsStayValidAcrossReloads)
{
    use_config("types-reload", "filetype.epub = Reader\n");
    const InkFileType *first = *services::file_type(inkview::device().services(), "a.epub");
    ASSERT_NE(first, nullptr);
    // This compares addresses, not text: a second lookup of the same type, here through an upper
    // case extension, must hand out the same record.
    EXPECT_EQ(*services::file_type(inkview::device().services(), "b.EPUB"), first);
    // The same configuration name is used again with another program, so the next lookup must
    // reflect the new text and not a record kept from before.
    use_config("types-reload", "filetype.epub = Other\n");
    const InkFileType *second = *services::file_type(inkview::device().services(), "a.epub");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->programs, "Other");
    // Callers hold plain pointers to records. The old one must therefore stay readable with its
    // old contents after the reload; freeing it or rewriting it in place would break them.
    EXPECT_STREQ(first->programs, "Reader");
}

// Paths that a line-based state file could take for its own layout.
const std::vector<std::string> awkward_paths = {
    "/books/plain.epub",
    "/books/with space.epub",
    "/books/key = value.epub",
    "/books/line\nbreak.epub",
    "/books/carriage\rreturn.epub",
    "/books/tab\there.epub",
    "/books/100%25 percent %.epub",
    "/books/quote\"and'apostrophe.epub",
    "/books/caf\xC3\xA9 \xE6\x9B\xB8.epub",
    "/books/trailing space .epub",
};

TEST(FileHandler, AnyPathBytesRoundTrip)
{
    const auto config = use_config("handlers-bytes", "");
    // Every association is written before one is read back, so a later write that damaged an
    // earlier entry would show. The handler names carry " = ", a line break and a bare percent
    // sign, so they need the same escaping as the paths.
    for (std::size_t i = 0; i < awkward_paths.size(); ++i)
        services::set_file_handler(inkview::device().services(), awkward_paths[i].c_str(),
                                   ("App = " + std::to_string(i) + "\n%").c_str());
    for (std::size_t i = 0; i < awkward_paths.size(); ++i) {
        SCOPED_TRACE(awkward_paths[i]);
        EXPECT_EQ(services::file_handler(inkview::device().services(), awkward_paths[i].c_str()),
                  "App = " + std::to_string(i) + "\n%");
    }
    // One line an association: no byte of a path or name broke a line.
    const std::string state = fixtures::read_file(services::state_path(inkview::device().services()));
    // Ten paths must give exactly ten line breaks. An unescaped one, from "line\nbreak" or from
    // the handler names, would raise the count.
    EXPECT_EQ(static_cast<std::size_t>(std::count(state.begin(), state.end(), '\n')), awkward_paths.size());
    EXPECT_EQ(services::state_path(inkview::device().services()), config.string() + ".state");
}

TEST(FileHandler, StateFromAnEarlierRunIsRead)
{
    // The state is written by hand here, which pins the format on disk: a run must read entries
    // that it did not write itself.
    const auto config = use_config("handlers-earlier", "");
    // What a previous run left behind.
    fixtures::write_file(config.string() + ".state",
                         "/books/My%20Book.epub = Other%20Reader\n/books/b.epub = Reader\ngarbage line\n");
    // "%20" decodes to a blank in the path as well as in the name. The line without " = " must be
    // passed over without spoiling the entries around it.
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/My Book.epub"), "Other Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/b.epub"), "Reader");
    // A path with no recorded choice gives an empty string.
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/unknown.epub"), "");
    // Recording a choice has to carry over the entries already in the file; writing just the new
    // one would lose "My Book.epub".
    services::set_file_handler(inkview::device().services(), "/books/c.epub", "Third");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/My Book.epub"), "Other Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/c.epub"), "Third");
}

TEST(FileHandler, ReplacesForgetsAndLeavesNoTemporaryFile)
{
    const auto config = use_config("handlers-replace", "");
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Other Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Other Reader");
    // An empty name removes the association, so the lookup goes back to the answer for an unknown
    // book.
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "");
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(config.parent_path()))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    // The lock file is expected to stay after a write. Any further name would be a temporary file
    // left behind.
    EXPECT_EQ(files, (std::vector<std::string>{"config", "config.state", "config.state.lock"}));
}

TEST(FileHandler, OneBookWhateverItsSpelling)
{
    use_config("handlers-spelling", "");
    const std::string absolute = std::filesystem::current_path().string() + "/novel.epub";
    // The choice is recorded under a relative spelling and looked up under the absolute one. Both
    // have to come down to the current folder plus "novel.epub" before they serve as a key.
    services::set_file_handler(inkview::device().services(), "./sub/../novel.epub", "Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), absolute.c_str()), "Reader");
}

TEST(FileHandler, MakesTheConfigurationFolder)
{
    const auto path = fixtures::temp_dir() / "handlers-new/deeper/config";
    // The path goes straight to use_config_file and the test creates neither folder, so recording
    // the choice has to make "handlers-new" and "deeper" first.
    services::use_config_file(inkview::device().services(), path);
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".state"));
}

// Runs body in a child process, standard error captured: for what a run
// says once, and for runs at the same time.
struct ChildRun {
    // Stays false when the pipe or the fork fails, so a child that did not run cannot pass for a
    // good one.
    bool exited_cleanly = false;
    std::string errors;
};

// The body works on a copy of the process, so changes to the device settings or the current folder
// end with the child. A gtest failure inside the body would be lost too, so bodies report a failed
// check by calling _exit with a non-zero code.
template <typename Body> ChildRun in_child(Body body)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // Standard error takes over the writing end before both original descriptors are closed.
        // The child then holds a single copy of it, which closes when the child exits.
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        body();
        // _exit skips exit handlers and does not flush output buffers copied from the parent, so
        // gtest's pending output is not printed twice.
        _exit(0);
    }
    // The parent has to drop its own writing end, or the read below would not see the end of the
    // stream.
    close(fds[1]);
    ChildRun run;
    char buffer[512];
    // The pipe is drained before waiting. A child that filled the pipe while the parent sat in
    // waitpid would block, and neither would go on.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        run.errors.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    // The test of child comes first because waitpid with -1, the result of a failed fork, would
    // wait for any child at all.
    run.exited_cleanly =
        child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Twenty processes each add one book to the same state file. Each write has to keep what the
// others wrote, so reading and replacing the state must happen under one lock; otherwise the last
// writer would drop earlier choices.
TEST(FileHandler, ConcurrentRunsKeepEveryChoice)
{
    use_config("handlers-concurrent", "");
    constexpr int runs = 20;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < runs; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            // The child's own copy of the writing end would keep its read from seeing the end of
            // the stream, so it goes first.
            close(gate[1]);
            char byte;
            // No byte is sent through the gate. The read returns 0 once the last writing end is
            // closed, which the parent does after it has forked all the children.
            [[maybe_unused]] const ssize_t got = read(gate[0], &byte, 1); // all start together
            const std::string book = "/books/" + std::to_string(i) + ".epub";
            services::set_file_handler(inkview::device().services(), book.c_str(), ("App" + std::to_string(i)).c_str());
            _exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]); // opens the gate: every child's read returns
    // All children are collected before the state is checked, so each write has finished by then.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        const std::string book = "/books/" + std::to_string(i) + ".epub";
        EXPECT_EQ(services::file_handler(inkview::device().services(), book.c_str()), "App" + std::to_string(i));
    }
}

TEST(FileHandler, LinksPlantedBesideTheStateAreNotFollowed)
{
    const auto config = use_config("handlers-links", "");
    const std::string state = services::state_path(inkview::device().services());
    const auto victim = fixtures::temp_dir() / "handlers-links-victim";
    fixtures::write_file(victim, "precious\n");
    // The temporary names an earlier writer used: the state and the pid.
    std::filesystem::create_symlink(victim, state + ".tmp" + std::to_string(getpid()));
    // The link has the name of a plausible temporary file and points at the victim. Writing
    // through it would overwrite "precious", and renaming it into place would turn the state
    // itself into a link; the checks below cover both.
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    EXPECT_EQ(fixtures::read_file(victim), "precious\n");
    EXPECT_FALSE(std::filesystem::is_symlink(state));

    // A link in the lock file's place: nothing is created where it points,
    // and the choice waits for a usable lock.
    const auto nowhere = fixtures::temp_dir() / "handlers-links-created";
    // The write above made the lock file, so it has to go before a link can take its name.
    std::filesystem::remove(state + ".lock");
    // The target does not exist. An open that followed the link and was allowed to create would
    // make it, which the check on nowhere would catch.
    std::filesystem::create_symlink(nowhere, state + ".lock");
    const ChildRun run =
        in_child([] { services::set_file_handler(inkview::device().services(), "/books/a.epub", "Other"); });
    EXPECT_TRUE(run.exited_cleanly);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // The old choice stands: without the lock the new one is dropped and not written unprotected.
    // The lookup still answers, although the lock cannot be used.
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    EXPECT_NE(run.errors.find("no lock on " + state + ".lock"), std::string::npos) << run.errors;
}

// make puts something unusable at the state path, and why is the text expected between the
// parentheses of the message.
struct UnreadableRow {
    const char *name;
    void (*make)(const std::string &state);
    const char *why;
};

// The first row makes the state a folder with another inside it. The second starts with a valid
// line of 18 bytes and adds 16 << 20 = 16777216 more, so it is just over the limit and must be
// refused whole, although its first entry could be read.
const UnreadableRow unreadable_rows[] = {
    {"a directory", [](const std::string &state) { std::filesystem::create_directories(state + "/inside"); },
     "not a regular file"},
    {"larger than any state",
     [](const std::string &state) { fixtures::write_file(state, "/books/a.epub = A\n" + std::string(16 << 20, '#')); },
     "larger than 16 MiB"},
};

TEST(FileHandler, UnreadableStateIsLeftUntouchedAndSaidOnce)
{
    int serial = 0;
    for (const UnreadableRow &row : unreadable_rows) {
        SCOPED_TRACE(row.name);
        use_config("handlers-unreadable-" + std::to_string(serial++), "");
        const std::string state = services::state_path(inkview::device().services());
        row.make(state);
        const auto before = std::filesystem::status(state).type();
        // The size is taken for a regular file only; a folder has no meaningful one to compare.
        const auto size = std::filesystem::is_regular_file(state) ? std::filesystem::file_size(state) : 0;
        // The child makes two attempts to record and one lookup, so that a repeated message would
        // show. A choice that was recorded after all ends it with code 3.
        const ChildRun run = in_child([] {
            services::set_file_handler(inkview::device().services(), "/books/b.epub", "Reader");
            services::set_file_handler(inkview::device().services(), "/books/c.epub", "Reader");
            if (!services::file_handler(inkview::device().services(), "/books/b.epub").empty()) _exit(3);
        });
        EXPECT_TRUE(run.exited_cleanly) << "a choice was recorded";
        EXPECT_EQ(std::filesystem::status(state).type(), before);
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(state), size);
        }
        // The text is compared whole, so a second copy of the line fails the test just as a wrong
        // reason does.
        EXPECT_EQ(run.errors, "inkview: the handler state " + state + " cannot be used (" + row.why +
                                  "); it is left as it is and no choice is recorded\n");
    }
}

} // namespace

namespace {

// Sets the file's modification time `age` seconds into the past.
void make_old(const std::filesystem::path &path, int age)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age;
    // utimensat takes the access time first and the modification time second; both get the same
    // past moment.
    times[1] = times[0];
    // Without AT_SYMLINK_NOFOLLOW, ageing a link would change the file it points to and leave the
    // link itself new.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns bare file names, hidden ones included, sorted so that tests can compare them with a
// fixed list.
std::vector<std::string> names_in(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileHandler, StaleTemporaryFilesAreRemovedUnderTheLock)
{
    const auto config = use_config("handlers-stale", "");
    const std::filesystem::path folder = config.parent_path();
    const auto victim = fixtures::temp_dir() / "handlers-stale-victim";
    fixtures::write_file(victim, "precious\n");
    struct Left {
        const char *name;
        int age; // seconds
        bool removed;
    };
    // A removable name is a dot, the state's file name, another dot and six characters, and it
    // must be old enough: 61 seconds goes, 10 seconds stays. "toolong" has seven characters,
    // ".other.state" belongs to another state, and the last name lacks the leading dot.
    const Left left[] = {
        {".config.state.a1B2c3", 120, true},                                        // a killed run's, two minutes old
        {".config.state.Zz9Yy8", 61, true},    {".config.state.q0W9e8", 10, false}, // may be a running writer's
        {".config.state.toolong", 120, false},                                      // not a name this writer makes
        {".other.state.a1B2c3", 120, false},   {"config.state.a1B2c3", 120, false},
    };
    for (const Left &file : left) {
        fixtures::write_file(folder / file.name, std::string(4096, 'x'));
        // The ageing comes after the write, because writing sets the modification time to now.
        make_old(folder / file.name, file.age);
    }
    // An old link in a temporary's name goes; what it points to stays.
    std::filesystem::create_symlink(victim, folder / ".config.state.LINK00");
    make_old(folder / ".config.state.LINK00", 120);

    // Recording one choice takes the lock and clears the old temporary files on the way.
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    for (const Left &file : left) EXPECT_EQ(std::filesystem::exists(folder / file.name), !file.removed) << file.name;
    // is_symlink looks at the link itself and does not follow it to the victim.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / ".config.state.LINK00"));
    EXPECT_EQ(fixtures::read_file(victim), "precious\n");
    // File handler lookups alone (no lock taken) remove nothing.
    fixtures::write_file(folder / ".config.state.c4D5e6", "x");
    make_old(folder / ".config.state.c4D5e6", 120);
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    EXPECT_TRUE(std::filesystem::exists(folder / ".config.state.c4D5e6"));
}

// Takes the place of fsync: whatever the descriptor, it fails with EIO, which the message prints
// as "Input/output error".
int failing_call(int)
{
    errno = EIO;
    return -1;
}
int failing_rename(const char *, const char *)
{
    errno = EXDEV;
    return -1;
}

TEST(FileHandler, AFailedWriteKeepsTheOldStateAndSaysSo)
{
    // Each row replaces one step of the write and leaves the other hook null. In the second row
    // the write still gets as far as the rename, so a null sync hook does not stop it.
    struct Row {
        const char *name;
        int (*sync)(int);
        int (*rename)(const char *, const char *);
        const char *why;
    };
    const Row rows[] = {
        {"fsync fails", failing_call, nullptr, "fsync: Input/output error"},
        {"rename fails", nullptr, failing_rename, "rename: Invalid cross-device link"},
    };
    int serial = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto config = use_config("handlers-failed-" + std::to_string(serial++), "");
        // A good state is recorded before the hooks are set, so there is something for the failed
        // write to spoil.
        services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
        const std::string state = services::state_path(inkview::device().services());
        const std::string before = fixtures::read_file(state);
        const ChildRun run = in_child([&] {
            // The hooks are set in the child alone; the parent's device keeps its own for the rows
            // and tests that follow.
            inkview::device().services().sync_state = row.sync;
            inkview::device().services().rename_state = row.rename;
            services::set_file_handler(inkview::device().services(), "/books/a.epub", "Other");
            services::set_file_handler(inkview::device().services(), "/books/b.epub", "Other");
        });
        EXPECT_TRUE(run.exited_cleanly);
        EXPECT_EQ(fixtures::read_file(state), before);
        EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
        const std::string line = "inkview: the handler state " + state + " cannot be written (" + row.why +
                                 "); it is left as it was and the choice is not recorded\n";
        // Unlike a state that cannot be used, which is reported once, a failed write is reported
        // for each choice, so two calls give the line twice.
        EXPECT_EQ(run.errors, line + line) << "one line for each choice lost";
        EXPECT_EQ(names_in(config.parent_path()),
                  (std::vector<std::string>{"config", "config.state", "config.state.lock"}))
            << "no temporary file is left";
    }
}

TEST(FileHandler, TheLockWaitEndsAndTheChoiceIsNotRecorded)
{
    use_config("handlers-lock-wait", "");
    // This first write also creates the lock file, which the open below needs because it does not
    // pass O_CREAT.
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    const std::string state = services::state_path(inkview::device().services());
    // Another run holds the lock: its own open file, so that the child's
    // flock is refused.
    const int holder = open((state + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file and not to the process. The child inherits this descriptor,
    // but a lock asked for through a fresh open of the same file is still refused.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // The device waits 5 s; the child waits none, so that the test does
    // not wait on the clock.
    EXPECT_EQ(inkview::device().services().state_lock_wait, std::chrono::seconds(5));
    const ChildRun run = in_child([&] {
        inkview::device().services().state_lock_wait = std::chrono::milliseconds(0);
        services::set_file_handler(inkview::device().services(), "/books/a.epub", "Other");
        services::set_file_handler(inkview::device().services(), "/books/b.epub", "Other");
    });
    EXPECT_TRUE(run.exited_cleanly);
    // The zero wait shows up as "0 s", and two lost choices give a single line.
    EXPECT_EQ(run.errors,
              "inkview: the handler state " + state + " cannot be used (its lock " + state +
                  ".lock stayed held by another run for 0 s); it is left as it is and no choice is recorded\n");
    // Lookups must answer while the lock is held elsewhere, so they cannot depend on taking it.
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/a.epub"), "Reader");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/b.epub"), "");
    // The child has ended, so this closes the last descriptor of that open file and frees the
    // lock. The same choice can then be recorded, which shows that the refusal was not lasting.
    close(holder);
    services::set_file_handler(inkview::device().services(), "/books/b.epub", "Other");
    EXPECT_EQ(services::file_handler(inkview::device().services(), "/books/b.epub"), "Other");
}

TEST(FileHandler, ANewStateKeepsTheModeOfTheOneItReplaces)
{
    // With this mask a new file of mode 0644 ends up as 0640: the group keeps its read bit and
    // others lose theirs.
    const mode_t saved = umask(027);
    use_config("handlers-mode", "");
    const std::string state = services::state_path(inkview::device().services());
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
    EXPECT_EQ(std::filesystem::status(state).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640))
        << "0644 less the umask";
    // 0604 is a mode that the mask would not let through, since creation alone would give 0600. A
    // replacement keeps it only if the old file's mode is put on the new one explicitly.
    ASSERT_EQ(chmod(state.c_str(), 0604), 0);
    services::set_file_handler(inkview::device().services(), "/books/b.epub", "Reader");
    EXPECT_EQ(std::filesystem::status(state).permissions() & std::filesystem::perms::all, std::filesystem::perms(0604));
    // The mask is shared by the whole process, so it is put back for later tests.
    umask(saved);
}

TEST(FileHandler, NoConfigurationRecordsNothing)
{
    // A device that knows no home folder has no configuration path.
    const auto folder = fixtures::temp_dir() / "handlers-no-home";
    std::filesystem::create_directories(folder / ".config/inkview");
    fixtures::write_file(folder / ".config/inkview/config", "language = fr\nfiletype.epub = Planted\n");
    const ChildRun run = in_child([&] {
        // The child moves into a folder that holds a complete ".config/inkview/config". If the
        // missing home were treated as an empty prefix, the relative path would find that file.
        // Each check below exits with its own code, and in_child turns any of them into
        // exited_cleanly being false.
        if (chdir(folder.c_str()) != 0) _exit(4);
        InkConfig *config = services::use_config_file(inkview::device().services(), "");
        if (services::read_string(config, "language", nullptr)) _exit(5);
        // The type still has a record, but its program list is empty and not "Planted".
        if (std::string((*services::file_type(inkview::device().services(), "a.epub"))->programs) != "") _exit(6);
        services::set_file_handler(inkview::device().services(), "/books/a.epub", "Reader");
        if (!services::file_handler(inkview::device().services(), "/books/a.epub").empty()) _exit(7);
    });
    EXPECT_TRUE(run.exited_cleanly) << run.errors;
    EXPECT_EQ(run.errors, "");
    // An empty configuration path must not lead to files such as ".state" or its lock in the
    // current folder.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".config"});
}

} // namespace
