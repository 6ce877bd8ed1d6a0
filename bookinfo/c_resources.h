// Owners for the C resources that loading holds: the archive and its entry,
// XML documents and strings (from the helpers target), compiled POSIX
// expressions. Each is released exactly once, on every path, by its
// std::unique_ptr.
#pragma once

#include <memory>
#include <new>

#include <regex.h>

#include <libxml/xmlerror.h>

#include "helpers/owners_xml.h"
#include "helpers/owners_zip.h"

namespace owned {

struct RegexFree {
    void operator()(regex_t *expression) const noexcept
    {
        regfree(expression);
        delete expression;
    }
};
using Regex = std::unique_ptr<regex_t, RegexFree>;

// The compiled expression, or null when it does not compile (or no memory).
inline Regex compile_regex(const char *pattern, int flags) noexcept
{
    auto *expression = new (std::nothrow) regex_t;
    if (!expression) return nullptr;
    if (regcomp(expression, pattern, flags) != 0) {
        delete expression; // regcomp failed: nothing to regfree
        return nullptr;
    }
    return Regex(expression);
}

// The XML and HTML readers report problems through libxml2's error
// handlers, which print to standard error by default. The program writes no
// log, so both the generic and the structured handler are replaced by ones
// that drop the report; the parse results alone decide what happens.
inline void silent_generic_error(void *, const char *, ...) {}
inline void silent_structured_error(void *, xmlError *) {}

inline void silence_xml_errors() noexcept
{
    xmlSetGenericErrorFunc(nullptr, silent_generic_error);
    xmlSetStructuredErrorFunc(nullptr, silent_structured_error);
}

} // namespace owned
