// The call trace (INKVIEW_TRACE=FILE): one line for every call that the
// program makes into the library and one for every event delivered, in the
// order they happen, and comment lines ("# ...") after a call that say why
// it failed, so that tests can read what a program did. Only the
// public functions write to it; the library's calls inside itself do not.
//
// Handlers are named from the dynamic symbol table, so a program whose
// handlers should appear by name exports them (ENABLE_EXPORTS) and gives
// them C linkage, which keeps the plain name.
// Internal to inkview.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "helpers/owners.h"
#include "inkview.h"
#include "support/result.h"

namespace inkview::trace {

// A colour argument, written as 0x and six hex digits.
struct Colour {
    int value;
};

std::string format(int value);
std::string format(Colour colour);
std::string format(const char *text); // quoted and escaped, or null
std::string format(const ibitmap *bitmap);
std::string format(const InkCanvas *canvas);
std::string format(const InkConfig *config);
std::string format(const InkFileType *type);

// Name(arg, arg) [= result]
std::string call_line(const char *name, const std::vector<std::string> &arguments, const std::string *result);

// Where the lines go: nowhere, a file, or a text in memory (for tests).
// Lines reach a file as they are written, flushed, so that a trace is
// complete up to the last call even when the program is killed or replaced
// by a launched reader.
class Trace {
public:
    Trace() = default; // off
    // Writes to path; fails when it cannot be created.
    static Result<Trace> to_file(const std::string &path);
    static Trace to_memory();

    bool enabled() const { return file_ != nullptr || in_memory_; }
    void write_line(std::string_view line);
    // The lines written so far, for a trace in memory.
    std::vector<std::string> lines() const;

    // The handler's function name from the symbol table, argument list
    // cut; handler#N (numbered in order of first appearance) when it has
    // none.
    std::string handler_name(InkHandler handler);

    // How the trace tells an open font from a closed one, whose handle it
    // never reads: the device that owns the trace and the fonts says it.
    // Until then every font counts as closed.
    void tell_open_fonts(std::function<bool(const InkFont *)> is_open) { font_is_open_ = std::move(is_open); }

    // A handler by its name, a font by its name and size while it is open.
    std::string format_handler(InkHandler handler);
    std::string format_font(const InkFont *font) const;

    // Name(arg, arg)
    template <typename... Args> void call(const char *name, const Args &...arguments)
    {
        if (!enabled()) return;
        write_line(call_line(name, {argument(arguments)...}, nullptr));
    }
    // Name(arg, arg) = result
    template <typename R, typename... Args>
    void call_result(const char *name, const R &result, const Args &...arguments)
    {
        if (!enabled()) return;
        const std::string text = argument(result);
        write_line(call_line(name, {argument(arguments)...}, &text));
    }

    // -> HANDLER(TYPE, P1, P2)
    void event(InkHandler handler, int type, int par1, int par2);

    // "# TEXT": a remark on the line before it, such as why the call on that
    // line gave nothing:
    //   GetBookCover("/books/a.epub", 120, 160) = null
    //   # the archive cannot be opened: Not a zip archive
    // Comment lines never change the lines around them, so that a reader of
    // calls can pass over them. Bytes below 0x20 and 0x7F are written
    // \xHH (backslashes as they are), keeping the remark on one line.
    void comment(std::string_view text);

private:
    template <typename T> std::string argument(const T &value)
    {
        if constexpr (std::is_same_v<T, InkHandler>)
            return format_handler(value);
        else if constexpr (std::is_convertible_v<T, const InkFont *>)
            return format_font(value);
        else
            return trace::format(value);
    }

    owned::File file_;
    bool in_memory_ = false;
    std::string text_;
    std::map<InkHandler, int> numbers_;
    std::function<bool(const InkFont *)> font_is_open_;
};

} // namespace inkview::trace
