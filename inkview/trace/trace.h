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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/owners.h"
#include "inkview.h"
#include "services/result.h"

namespace inkview::trace {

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

private:
    owned::File file_;
    bool in_memory_ = false;
    std::string text_;
    std::map<InkHandler, int> numbers_;
};

// The trace of the device in use.
Trace &current();

// A colour argument, written as 0x and six hex digits.
struct Colour {
    int value;
};

std::string format(int value);
std::string format(Colour colour);
std::string format(const char *text); // quoted and escaped, or null
std::string format(const ibitmap *bitmap);
std::string format(const InkFont *font);
std::string format(InkHandler handler);
std::string format(const InkCanvas *canvas);
std::string format(const InkConfig *config);
std::string format(const InkFileType *type);

// current().handler_name(handler)
std::string handler_name(InkHandler handler);

// Name(arg, arg) [= result]
std::string call_line(const char *name, const std::vector<std::string> &arguments, const std::string *result);

template <typename... Args> void call(const char *name, const Args &...arguments)
{
    Trace &trace = current();
    if (!trace.enabled()) return;
    trace.write_line(call_line(name, {format(arguments)...}, nullptr));
}

template <typename Result, typename... Args>
void call_result(const char *name, const Result &result, const Args &...arguments)
{
    Trace &trace = current();
    if (!trace.enabled()) return;
    const std::string text = format(result);
    trace.write_line(call_line(name, {format(arguments)...}, &text));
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

} // namespace inkview::trace
