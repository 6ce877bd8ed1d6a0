// Where a decoder's messages go: the path functions' own channel (stderr,
// libtiff's process-wide handlers), or the caller's sink, which gets each
// message as that channel would have printed it. Internal: not installed.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tiffio.h>

#include "graydecoders.h"

namespace gray {

class Messages {
public:
    Messages() = default;
    Messages(gray_message_sink sink, void *context) : sink_(sink), context_(context) {}
    explicit Messages(const gray_options *options)
        : sink_(options ? options->sink : nullptr), context_(options ? options->sink_context : nullptr)
    {
    }

    bool to_sink() const { return sink_ != nullptr; }

    // A line as fprintf(stderr, format, ...) prints it.
    [[gnu::format(printf, 2, 3)]] void print(const char *format, ...) const
    {
        va_list arguments;
        va_start(arguments, format);
        if (sink_) send(nullptr, "", format, arguments, "");
        else std::vfprintf(stderr, format, arguments);
        va_end(arguments);
    }

    // As perror(name): the name, ": ", the text of errno.
    void print_errno(const char *name) const
    {
        if (!sink_) {
            std::perror(name);
            return;
        }
        char text[256];
        const char *reason = error_text(errno, text, sizeof text);
        if (name && *name) print("%s: %s\n", name, reason);
        else print("%s\n", reason);
    }

    // As TIFFError(module, format, ...) with libtiff's own handler:
    // "module: text.\n".
    [[gnu::format(printf, 3, 4)]] void tiff_error(const char *module, const char *format, ...) const
    {
        va_list arguments;
        va_start(arguments, format);
        if (sink_) send(module, "", format, arguments, ".\n");
        else TIFFErrorExt(nullptr, module, "%s", formatted(format, arguments).text());
        va_end(arguments);
    }

    // A libtiff message for the sink, as libtiff's own handlers print it:
    // "module: text.\n", a warning with "Warning, " before the text.
    void tiff_message(const char *module, bool warning, const char *format, va_list arguments) const
    {
        send(module, warning ? "Warning, " : "", format, arguments, ".\n");
    }

    // A libtiff message for libtiff's process-wide handlers, as libtiff
    // hands them one that a file's own handler leaves to them.
    void tiff_pass_on(void *client, const char *module, bool warning, const char *format, va_list arguments) const
    {
        const Text body(format, arguments);
        if (warning) TIFFWarningExt(client, module, "%s", body.text());
        else TIFFErrorExt(client, module, "%s", body.text());
    }

private:
    // A formatted text, on the stack when short.
    class Text {
    public:
        Text(const char *format, va_list arguments)
        {
            va_list copy;
            va_copy(copy, arguments);
            const int length = std::vsnprintf(small_, sizeof small_, format, copy);
            va_end(copy);
            if (length >= static_cast<int>(sizeof small_)) {
                large_ = static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1));
                if (large_) std::vsnprintf(large_, static_cast<std::size_t>(length) + 1, format, arguments);
            } else if (length < 0) {
                small_[0] = '\0';
            }
        }
        Text(const Text &) = delete;
        Text &operator=(const Text &) = delete;
        ~Text() { std::free(large_); }
        const char *text() const { return large_ ? large_ : small_; }

    private:
        char small_[512];
        char *large_ = nullptr;
    };
    static Text formatted(const char *format, va_list arguments) { return Text(format, arguments); }

    void send(const char *module, const char *before, const char *format, va_list arguments, const char *after) const
    {
        const Text body(format, arguments);
        if (!module && !*before && !*after) {
            sink_(context_, body.text());
            return;
        }
        print_joined(module, before, body.text(), after);
    }

    [[gnu::noinline]] void print_joined(const char *module, const char *before, const char *body,
                                        const char *after) const
    {
        const bool named = module != nullptr;
        call_sink("%s%s%s%s%s", named ? module : "", named ? ": " : "", before, body, after);
    }

    [[gnu::format(printf, 2, 3)]] void call_sink(const char *format, ...) const
    {
        va_list arguments;
        va_start(arguments, format);
        const Text joined(format, arguments);
        va_end(arguments);
        sink_(context_, joined.text());
    }

    // strerror_r in either of its forms.
    static const char *error_text(int code, char *buffer, std::size_t size)
    {
        return pick(strerror_r(code, buffer, size), buffer);
    }
    static const char *pick(const char *gnu, char *) { return gnu; }
    static const char *pick(int, char *buffer) { return buffer; }

    gray_message_sink sink_ = nullptr;
    void *context_ = nullptr;
};

} // namespace gray
