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
// an advisory lock on "<state>.lock" beside it, so that runs choosing at
// the same time keep every choice. The new text goes to a temporary file
// that mkstemp makes afresh in the state's folder (never through a link
// someone left there), is synced, and replaces the state by a rename, the
// folder synced after it: a reader sees the old state or the new one,
// never half of one, even across a power cut. A state that exists but
// cannot be read is left as it is, and the choice not recorded, rather
// than replaced by one that forgets every other book.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/services.h"
#include "services/config.h"
#include "services/resources.h"
#include "support/quoting.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

struct KnownType {
    const char *extension;
    const char *description;
};

constexpr KnownType known_types[] = {
    {"epub", "EPUB book"},        {"fb2", "FictionBook"},    {"mobi", "Mobipocket book"},
    {"azw3", "Kindle book"},      {"pdf", "PDF document"},   {"djvu", "DjVu document"},
    {"txt", "Plain text"},        {"rtf", "RTF document"},   {"html", "HTML document"},
    {"htm", "HTML document"},     {"doc", "Word document"},  {"docx", "Word document"},
    {"cbz", "Comic book"},        {"cbr", "Comic book"},     {"chm", "CHM help file"},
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
    std::fprintf(stderr, "inkview: the handler state %s cannot be used (%s); it is left as it is and no choice is recorded\n",
                 path.c_str(), why.c_str());
}

// The recorded associations: none when the file does not exist, nothing at
// all when it exists but cannot be read (said on standard error).
std::optional<Handlers> read_handlers(const std::string &path)
{
    Handlers handlers;
    const UniqueFd fd{Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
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

bool write_handlers(const std::string &path, const Handlers &handlers)
{
    std::string text;
    for (const auto &[book, name] : handlers) text += percent_encode(book) + " = " + percent_encode(name) + '\n';
    const std::filesystem::path target(path);
    const std::filesystem::path folder = folder_of(target);
    // A hidden name beside the state, which mkstemp completes.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    const UniqueFd fd{Descriptor(::mkostemp(temporary.data(), O_CLOEXEC))};
    if (!fd) return false;
    const bool written = write_all(fd.get().get(), text.data(), text.size()) && ::fsync(fd.get().get()) == 0;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts once the folder's entry is on disk.
    const UniqueFd directory{Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    if (directory) ::fsync(directory.get().get());
    return true;
}

// An exclusive advisory lock on "<state>.lock", held while it lives. The
// lock file is opened without following a link, so a link left in its
// place creates nothing anywhere.
class StateLock {
public:
    explicit StateLock(const std::string &state)
        : fd_(Descriptor(::open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)))
    {
        if (!fd_) {
            say_state_unusable(state, "no lock on " + state + ".lock: " + std::strerror(errno));
            return;
        }
        int result;
        while ((result = ::flock(fd_.get().get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            say_state_unusable(state, "no lock on " + state + ".lock: " + std::strerror(errno));
            fd_.reset();
        }
    }
    bool held() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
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

const InkFileType *file_type(const char *path, std::string *reason)
{
    auto fail = [&](std::string why) -> const InkFileType * {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    if (!path) return fail("no path");
    const std::string extension = extension_of(path);
    if (extension.empty()) return fail("the file name of " + quoted(path) + " has no extension");
    const char *programs = read_string(global_config(), ("filetype." + extension).c_str(), "");
    // One record per extension and program list, kept with the device:
    // callers keep the pointer for the whole run, even across a reload.
    auto &slot = service_state().file_types[{extension, programs}];
    if (!slot) {
        slot = std::make_unique<FileTypeRecord>();
        slot->extension = extension;
        slot->description = description_of(extension);
        slot->icon = extension;
        slot->programs = trimmed_program_list(programs);
        slot->record = {slot->extension.c_str(), slot->description.c_str(), slot->icon.c_str(),
                        slot->programs.c_str()};
    }
    return &slot->record;
}

void set_file_handler(const char *path, const char *name)
{
    if (!path || !*path) return;
    const std::string state = state_path();
    std::error_code error;
    std::filesystem::create_directories(folder_of(state), error);
    const StateLock lock(state);
    if (!lock.held()) return;
    std::optional<Handlers> handlers = read_handlers(state);
    if (!handlers) return;
    if (name && *name)
        (*handlers)[book_key(path)] = name;
    else
        handlers->erase(book_key(path)); // an empty name forgets the choice
    write_handlers(state, *handlers);
}

std::string file_handler(const char *path)
{
    if (!path || !*path) return {};
    const std::optional<Handlers> handlers = read_handlers(state_path());
    if (!handlers) return {};
    const auto found = handlers->find(book_key(path));
    return found == handlers->end() ? std::string() : found->second;
}

} // namespace inkview::services
