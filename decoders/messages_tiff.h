// The libtiff channel of the decoders' messages (messages.h): TIFFError's
// form of a message, and libtiff's process-wide handlers. Only the decoders
// that use libtiff include it. Internal: not installed.
#pragma once

#include <tiffio.h>

#include "messages.h"

namespace gray {

inline void Messages::tiff_error(const char *module, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    keep_detail(format, arguments);
    if (sink_)
        send(module, "", format, arguments, ".\n");
    else
        TIFFErrorExt(nullptr, module, "%s", formatted(format, arguments).text());
    va_end(arguments);
}

inline void Messages::tiff_pass_on(void *client, const char *module, bool warning, const char *format,
                                   va_list arguments) const
{
    const Text body(format, arguments);
    if (warning)
        TIFFWarningExt(client, module, "%s", body.text());
    else
        TIFFErrorExt(client, module, "%s", body.text());
}

} // namespace gray
