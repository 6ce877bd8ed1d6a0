// File types by extension, and the handler state: which application the
// user chose for which book.
//
// The state file lies beside the configuration, "<config>.state", one
// association a line, path and application name percent-encoded so that no
// byte of either (newline, "=", "%", spaces) can be taken for the format:
//
//     /books/My%20Book.epub = Other%20Reader
//
// It is rewritten whole through a temporary file and a rename, so that a
// reader never sees half of it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "services/services.h"
#include "services/config.h"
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

using Handlers = std::map<std::string, std::string>;

Handlers read_handlers(const std::string &path)
{
    Handlers handlers;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto separator = line.find(" = ");
        if (separator == std::string::npos) continue;
        handlers[percent_decode(line.substr(0, separator))] = percent_decode(line.substr(separator + 3));
    }
    return handlers;
}

bool write_handlers(const std::string &path, const Handlers &handlers)
{
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto &[book, name] : handlers) out << percent_encode(book) << " = " << percent_encode(name) << '\n';
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

// Books are known by their absolute, lexically normal path, so that
// "./a.epub" and "/home/me/a.epub" are one book.
std::string book_key(const char *path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? std::string(path) : absolute.lexically_normal().string();
}

} // namespace

const InkFileType *file_type(const char *path)
{
    if (!path) return nullptr;
    const std::string extension = extension_of(path);
    if (extension.empty()) return nullptr;
    const char *programs = read_string(global_config(), ("filetype." + extension).c_str(), "");
    // One record per extension and program list, kept with the device:
    // callers keep the pointer for the whole run, even across a reload.
    auto &slot = service_state().file_types[{extension, programs}];
    if (!slot) {
        slot = std::make_unique<FileTypeRecord>();
        slot->extension = extension;
        slot->description = description_of(extension);
        slot->icon = extension;
        slot->programs = programs;
        slot->record = {slot->extension.c_str(), slot->description.c_str(), slot->icon.c_str(),
                        slot->programs.c_str()};
    }
    return &slot->record;
}

void set_file_handler(const char *path, const char *name)
{
    if (!path || !*path) return;
    Handlers handlers = read_handlers(state_path());
    if (name && *name)
        handlers[book_key(path)] = name;
    else
        handlers.erase(book_key(path)); // an empty name forgets the choice
    write_handlers(state_path(), handlers);
}

std::string file_handler(const char *path)
{
    if (!path || !*path) return {};
    const Handlers handlers = read_handlers(state_path());
    const auto found = handlers.find(book_key(path));
    return found == handlers.end() ? std::string() : found->second;
}

} // namespace inkview::services
