// Trace formatting and the trace file. Lines are flushed as they are
// written, so a trace is complete up to the last call even when the program
// is killed or replaced by a launched reader.
#include "trace/trace.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "support/quoting.h"
#include "text/fonts.h"

namespace inkview::trace {

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
struct FreeDeleter {
    void operator()(char *text) const { std::free(text); }
};

std::FILE *trace_file()
{
    static std::FILE *file = [] () -> std::FILE * {
        const char *path = std::getenv("INKVIEW_TRACE");
        if (!path || !*path) return nullptr;
        // Never closed: lines are flushed as written, and calls made while
        // the process exits must not find the file gone.
        static auto *owner = new std::unique_ptr<std::FILE, FileCloser>(std::fopen(path, "w"));
        if (!*owner) {
            std::fprintf(stderr, "inkview: cannot write the trace to %s: %s\n", path, std::strerror(errno));
            std::exit(2);
        }
        return owner->get();
    }();
    return file;
}

std::string symbol_name(InkHandler handler)
{
    void *address = nullptr;
    static_assert(sizeof address == sizeof handler);
    std::memcpy(&address, &handler, sizeof address);
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_sname || info.dli_saddr != address) return {};
    int status = 0;
    std::unique_ptr<char, FreeDeleter> demangled{abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status)};
    std::string name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    if (const auto bracket = name.find('('); bracket != std::string::npos) name.erase(bracket);
    return name;
}

} // namespace

std::string format(int value) { return std::to_string(value); }

std::string format(Colour colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(colour.value));
    return text;
}

std::string format(const char *text) { return text ? quoted(text) : "null"; }

std::string format(const ibitmap *bitmap)
{
    if (!bitmap) return "null";
    return "ibitmap(" + std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height) + "x" +
           std::to_string(bitmap->depth) + ")";
}

std::string format(const InkFont *font)
{
    if (!font) return "null";
    if (!font_is_open(font)) return "font(closed)";
    return "font(" + quoted(font->name) + "," + std::to_string(font->size) + ")";
}

std::string format(InkHandler handler) { return handler ? handler_name(handler) : "null"; }

std::string format(const InkCanvas *canvas)
{
    if (!canvas) return "null";
    return "canvas(" + std::to_string(canvas->width) + "x" + std::to_string(canvas->height) + ")";
}

std::string format(const InkConfig *config) { return config ? "config" : "null"; }

std::string format(const InkFileType *type)
{
    if (!type) return "null";
    return "filetype(" + quoted(type->programs ? type->programs : "") + ")";
}

std::string handler_name(InkHandler handler)
{
    static auto *numbers = new std::map<InkHandler, int>;
    if (std::string name = symbol_name(handler); !name.empty()) return name;
    auto found = numbers->find(handler);
    if (found == numbers->end()) found = numbers->emplace(handler, static_cast<int>(numbers->size()) + 1).first;
    return "handler#" + std::to_string(found->second);
}

bool enabled() { return trace_file() != nullptr; }

void write_line(const std::string &line)
{
    std::FILE *file = trace_file();
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

std::string call_line(const char *name, const std::vector<std::string> &arguments, const std::string *result)
{
    std::string line = name;
    line += '(';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ", ";
        line += arguments[i];
    }
    line += ')';
    if (result) line += " = " + *result;
    return line;
}

void event(InkHandler handler, int type, int par1, int par2)
{
    if (!enabled()) return;
    write_line("-> " + format(handler) + "(" + std::to_string(type) + ", " + std::to_string(par1) + ", " +
               std::to_string(par2) + ")");
}

} // namespace inkview::trace
