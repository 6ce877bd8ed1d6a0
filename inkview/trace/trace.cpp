// Trace formatting and the trace's destinations.
#include "trace/trace.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/quoting.h"
#include "text/fonts.h"

namespace inkview::trace {

namespace {

// Finds the name of the symbol that begins exactly at the handler's address. An empty result tells
// handler_name to number the handler instead.
std::string symbol_name(InkHandler handler)
{
    void *address = nullptr;
    static_assert(sizeof address == sizeof handler);
    // A function pointer has no portable static_cast to void *, so its bytes are copied; the
    // assertion above guarantees that both have the same size.
    std::memcpy(&address, &handler, sizeof address);
    Dl_info info{};
    // dladdr gives the nearest symbol at or below the address. Without the comparison, a handler
    // that is not exported would take the name of an exported neighbour.
    if (dladdr(address, &info) == 0 || !info.dli_sname || info.dli_saddr != address) return {};
    int status = 0;
    const owned::Malloced<char> demangled{abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status)};
    // Demangling fails for an ordinary C name such as main_handler, and the symbol is then used as
    // it stands.
    std::string name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    // Cuts the argument list: reader::on_event(int, int, int) becomes reader::on_event.
    if (const auto bracket = name.find('('); bracket != std::string::npos) name.erase(bracket);
    return name;
}

} // namespace

std::string format(int value) { return std::to_string(value); }

std::string format(Colour colour)
{
    // Six digits are a minimum: 255 gives 0x0000FF, while -1 gives 0xFFFFFFFF, whose eleven bytes
    // with the terminator still fit.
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

std::string Trace::format_font(const InkFont *font) const
{
    if (!font) return "null";
    // The predicate is tested before it is called because calling an empty std::function throws.
    // The font's fields are read only after this line.
    if (!font_is_open_ || !font_is_open_(font)) return "font(closed)";
    return "font(" + quoted(font->name) + "," + std::to_string(font->size) + ")";
}

std::string Trace::format_handler(InkHandler handler) { return handler ? handler_name(handler) : "null"; }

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

Result<Trace> Trace::to_file(const std::string &path)
{
    Trace trace;
    // Mode "w" empties a file that already exists, so each trace starts afresh.
    trace.file_.reset(std::fopen(path.c_str(), "w"));
    if (!trace.file_) return Failure{"inkview: cannot write the trace to " + path + ": " + std::strerror(errno)};
    return trace;
}

Trace Trace::to_memory()
{
    Trace trace;
    trace.in_memory_ = true;
    return trace;
}

void Trace::write_line(std::string_view line)
{
    if (in_memory_) {
        text_.append(line);
        text_ += '\n';
    }
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

std::vector<std::string> Trace::lines() const
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Only text ended by a newline becomes a line, which is how write_line leaves it. A trace to a
    // file keeps no text and gives an empty list.
    for (std::size_t end; (end = text_.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text_.substr(begin, end - begin));
    return lines;
}

std::string Trace::handler_name(InkHandler handler)
{
    if (std::string name = symbol_name(handler); !name.empty()) return name;
    auto found = numbers_.find(handler);
    // The size is taken before the insertion, so the first unnamed handler is 1. Entries are never
    // removed, so a handler keeps its number.
    if (found == numbers_.end()) found = numbers_.emplace(handler, static_cast<int>(numbers_.size()) + 1).first;
    return "handler#" + std::to_string(found->second);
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

void Trace::event(InkHandler handler, int type, int par1, int par2)
{
    // Returning before the line is built also keeps a disabled trace from looking up or numbering
    // handlers.
    if (!enabled()) return;
    write_line("-> " + format_handler(handler) + "(" + std::to_string(type) + ", " + std::to_string(par1) + ", " +
               std::to_string(par2) + ")");
}

void Trace::comment(std::string_view text)
{
    if (!enabled()) return;
    std::string line = "# ";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and be escaped;
        // as unsigned they pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
            continue;
        }
        // Holds a backslash, x, two digits and the terminator; a newline becomes \x0A.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        line += escape;
    }
    write_line(line);
}

} // namespace inkview::trace
