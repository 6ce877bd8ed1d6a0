// File types by extension, and the handler state: which application the
// user chose for which book.
//
// The state file lies beside the configuration, "<config>.state", one
// association a line, path and application name percent-encoded so that no
// byte of either (newline, "=", "%", spaces) can be taken for the format:
//
//     /books/My%20Book.epub = Other%20Reader
//
// A change is a read, a change and a rewrite of the whole file, all under
// an advisory lock on "<state>.lock" beside it (waited for up to 5 s), so
// that runs choosing at the same time keep every choice. The new text goes
// to a temporary file made afresh in the state's folder (never through a
// link someone left there) with the mode of the state it replaces, is
// synced, and replaces the state by a rename, the folder synced after it:
// a reader sees the old state or the new one, never half of one, even
// across a power cut. Temporary files that killed runs left are removed
// under the lock once they are a minute old. A state that exists but
// cannot be read is left as it is, and the choice not recorded, rather
// than replaced by one that forgets every other book; a write that fails
// leaves the old state and says so.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/owners.h"
#include "services/services.h"
#include "services/config.h"
#include "support/quoting.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

struct KnownType {
    const char *extension;
    const char *description;
};

constexpr KnownType known_types[] = {
    {"epub", "EPUB book"},     {"fb2", "FictionBook"},    {"mobi", "Mobipocket book"}, {"azw3", "Kindle book"},
    {"pdf", "PDF document"},   {"djvu", "DjVu document"}, {"txt", "Plain text"},       {"rtf", "RTF document"},
    {"html", "HTML document"}, {"htm", "HTML document"},  {"doc", "Word document"},    {"docx", "Word document"},
    {"cbz", "Comic book"},     {"cbr", "Comic book"},     {"chm", "CHM help file"},
};

std::string description_of(const std::string &extension)
{
    for (const KnownType &known : known_types)
        if (extension == known.extension) return known.description;
    return "File";
}

// The lower-cased extension of the last path component, "" when it has none
// (no dot, a trailing dot, or only a leading one as in ".profile").
std::string extension_of(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

// The registered programs with each name trimmed, as the default handler
// is: "Rec , Other" lists "Rec" and "Other". Empty names stay entries.
std::string trimmed_program_list(std::string_view programs)
{
    std::string list;
    for (std::size_t start = 0;;) {
        const std::size_t comma = programs.find(',', start);
        list += trim_blanks(programs.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return list;
        list += ',';
        start = comma + 1;
    }
}

using Handlers = std::map<std::string, std::string>;

// Largest state file read: some hundred thousand books.
constexpr std::size_t state_size_limit = std::size_t{16} << 20;

// Says, once a run, that the state is being left alone, and why.
void say_state_unusable(const std::string &path, const std::string &why)
{
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr,
                 "inkview: the handler state %s cannot be used (%s); it is left as it is and no choice is recorded\n",
                 path.c_str(), why.c_str());
}

// The recorded associations: none when the file does not exist, nothing at
// all when it exists but cannot be read (said on standard error).
std::optional<Handlers> read_handlers(const std::string &path)
{
    Handlers handlers;
    const owned::Fd fd{owned::Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
    if (!fd) {
        if (errno == ENOENT) return handlers;
        say_state_unusable(path, std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get().get(), &status) != 0) {
        say_state_unusable(path, std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        say_state_unusable(path, "not a regular file");
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get().get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            say_state_unusable(path, std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > state_size_limit) {
            say_state_unusable(path, "larger than 16 MiB");
            return std::nullopt;
        }
    }
    for (std::string_view rest(text); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto separator = line.find(" = ");
        if (separator == std::string_view::npos) continue;
        handlers[percent_decode(line.substr(0, separator))] = percent_decode(line.substr(separator + 3));
    }
    return handlers;
}

std::filesystem::path folder_of(const std::filesystem::path &path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Says that the choice is lost, and why: one line for each failed write.
void say_not_written(const std::string &path, const std::string &why)
{
    std::fprintf(
        stderr,
        "inkview: the handler state %s cannot be written (%s); it is left as it was and the choice is not recorded\n",
        path.c_str(), why.c_str());
}

// The temporary files' names: the state's own, hidden, and six letters or
// digits, ".config.state.k3XmQ9", as mkstemp makes them.
constexpr std::size_t temporary_suffix = 6;

std::string temporary_prefix(const std::filesystem::path &state)
{
    // Appended piece by piece: g++ 12 warns wrongly of an overlap in "." + name + ".".
    std::string prefix = ".";
    prefix += state.filename().string();
    prefix += '.';
    return prefix;
}

bool is_temporary_name(const std::string &name, const std::string &prefix)
{
    if (name.size() != prefix.size() + temporary_suffix || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary file left by a run that was killed while writing: older than
// stale_after, it cannot belong to a run that holds the lock now. Removed
// under the lock; links are removed, never followed.
constexpr std::time_t stale_after = 60;

void remove_stale_temporaries(const std::filesystem::path &state)
{
    const std::filesystem::path folder = folder_of(state);
    const std::string prefix = temporary_prefix(state);
    const std::time_t now = std::time(nullptr);
    std::error_code error;
    for (std::filesystem::directory_iterator each(folder, error), end; !error && each != end; each.increment(error)) {
        const std::string name = each->path().filename().string();
        if (!is_temporary_name(name, prefix)) continue;
        struct stat status {};
        if (::lstat(each->path().c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
        if (now - status.st_mtime > stale_after) ::unlink(each->path().c_str());
    }
}

// A new temporary file beside the state, made afresh (never through a link
// someone left there) with the state's mode: the one it replaces keeps
// its mode, a first one gets 0644 less the umask, which the kernel applies
// as it creates it. mkstemp would make it 0600.
struct Temporary {
    owned::Fd fd;
    std::string path;
};

std::optional<Temporary> make_temporary(const std::filesystem::path &state)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand pick;
    try {
        pick.seed(std::random_device{}());
    } catch (...) {
        pick.seed(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    }
    const std::string prefix = (folder_of(state) / temporary_prefix(state)).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (std::size_t i = 0; i < temporary_suffix; ++i) path += letters[pick() % (sizeof letters - 1)];
        owned::Fd fd{
            owned::Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644))};
        if (!fd && errno == EEXIST) continue;
        if (!fd) return std::nullopt;
        struct stat replaced {};
        if (::stat(state.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
            ::fchmod(fd.get().get(), replaced.st_mode & 0777);
        return Temporary{std::move(fd), std::move(path)};
    }
    errno = EEXIST;
    return std::nullopt;
}

// Writes the whole state anew: a temporary file, synced, renamed over the
// state, the folder synced. On any failure the old state stays as it was,
// the temporary file is removed and the loss is said.
void write_handlers(const ServiceState &kept, const std::string &path, const Handlers &handlers)
{
    std::string text;
    for (const auto &[book, name] : handlers) text += percent_encode(book) + " = " + percent_encode(name) + '\n';
    const auto sync_file = kept.sync_state ? kept.sync_state : ::fsync;
    const auto rename_file = kept.rename_state ? kept.rename_state : std::rename;
    std::optional<Temporary> temporary = make_temporary(path);
    if (!temporary) return say_not_written(path, std::string("no temporary file: ") + std::strerror(errno));
    const char *failed = nullptr;
    if (!owned::write_all(temporary->fd.get().get(), text.data(), text.size()))
        failed = "write";
    else if (sync_file(temporary->fd.get().get()) != 0)
        failed = "fsync";
    else if (rename_file(temporary->path.c_str(), path.c_str()) != 0)
        failed = "rename";
    if (failed) {
        const std::string why = std::string(failed) + ": " + std::strerror(errno);
        ::unlink(temporary->path.c_str());
        return say_not_written(path, why);
    }
    // The rename itself lasts once the folder's entry is on disk.
    const owned::Fd directory{owned::Descriptor(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    if (directory) sync_file(directory.get().get());
}

std::string duration_text(std::chrono::milliseconds wait)
{
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

// An exclusive advisory lock on "<state>.lock", held while it lives, waited
// for at most `wait`: a run that holds it longer (stopped, or on a network
// folder that hangs) costs this one its choice, not its life. The lock
// file is opened without following a link, so a link left in its place
// creates nothing anywhere.
class StateLock {
public:
    StateLock(const std::string &state, std::chrono::milliseconds wait)
        : fd_(owned::Descriptor(::open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)))
    {
        if (!fd_) {
            say_state_unusable(state, "no lock on " + state + ".lock: " + std::strerror(errno));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (::flock(fd_.get().get(), LOCK_EX | LOCK_NB) == 0) return;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                say_state_unusable(state, "no lock on " + state + ".lock: " + std::strerror(errno));
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                say_state_unusable(state,
                                   "its lock " + state + ".lock stayed held by another run for " + duration_text(wait));
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        fd_.reset();
    }
    bool held() const { return static_cast<bool>(fd_); }

private:
    owned::Fd fd_;
};

// Books are known by their absolute, lexically normal path, so that
// "./a.epub" and "/home/me/a.epub" are one book.
std::string book_key(const char *path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? std::string(path) : absolute.lexically_normal().string();
}

} // namespace

Result<const InkFileType *> file_type(ServiceState &kept, const char *path)
{
    if (!path) return Failure{"no path"};
    const std::string extension = extension_of(path);
    if (extension.empty()) return Failure{"the file name of " + quoted(path) + " has no extension"};
    const char *programs = *read_string(global_config(kept), ("filetype." + extension).c_str(), "");
    // One record per extension and program list, kept with the device:
    // callers keep the pointer for the whole run, even across a reload.
    auto &slot = kept.file_types[{extension, programs}];
    if (!slot) {
        slot = std::make_unique<FileTypeRecord>();
        slot->extension = extension;
        slot->description = description_of(extension);
        slot->icon = extension;
        slot->programs = trimmed_program_list(programs);
        slot->record = {slot->extension.c_str(), slot->description.c_str(), slot->icon.c_str(), slot->programs.c_str()};
    }
    return &slot->record;
}

void set_file_handler(const ServiceState &kept, const char *path, const char *name)
{
    const std::string state = state_path(kept);
    if (!path || !*path || state.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(folder_of(state), error);
    const StateLock lock(state, kept.state_lock_wait);
    if (!lock.held()) return;
    remove_stale_temporaries(state);
    std::optional<Handlers> handlers = read_handlers(state);
    if (!handlers) return;
    if (name && *name)
        (*handlers)[book_key(path)] = name;
    else
        handlers->erase(book_key(path)); // an empty name forgets the choice
    write_handlers(kept, state, *handlers);
}

std::string file_handler(const ServiceState &kept, const char *path)
{
    const std::string state = state_path(kept);
    if (!path || !*path || state.empty()) return {};
    const std::optional<Handlers> handlers = read_handlers(state);
    if (!handlers) return {};
    const auto found = handlers->find(book_key(path));
    return found == handlers->end() ? std::string() : found->second;
}

} // namespace inkview::services
