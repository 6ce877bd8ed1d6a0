// The call trace (INKVIEW_TRACE=FILE): one line for every call that the
// program makes into the library and one for every event delivered, in the
// order they happen, so that tests can read what a program did. Only the
// public functions write to it; the library's calls inside itself do not.
// Internal to inkview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inkview.h"

namespace inkview::trace {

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

// The handler's function name from the symbol table, argument list cut;
// handler#N (numbered in order of first appearance) when it has none.
std::string handler_name(InkHandler handler);

bool enabled();
void write_line(const std::string &line);

// Name(arg, arg) [= result]
std::string call_line(const char *name, const std::vector<std::string> &arguments, const std::string *result);

template <typename... Args> void call(const char *name, const Args &...arguments)
{
    if (!enabled()) return;
    write_line(call_line(name, {format(arguments)...}, nullptr));
}

template <typename Result, typename... Args>
void call_result(const char *name, const Result &result, const Args &...arguments)
{
    if (!enabled()) return;
    const std::string text = format(result);
    write_line(call_line(name, {format(arguments)...}, &text));
}

// -> HANDLER(TYPE, P1, P2)
void event(InkHandler handler, int type, int par1, int par2);

} // namespace inkview::trace
