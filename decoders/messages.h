// Where a decoder's messages go: the path functions' own channel (stderr,
// libtiff's process-wide handlers), or the caller's sink, which gets each
// message as that channel would have printed it; and the first detailed
// message of a decode, kept in the caller's buffer (gray_options::detail).
// The libtiff channel's members are defined in messages_tiff.h, which the
// decoders that use libtiff include instead of this. Internal: not installed.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graydecoders.h"

namespace gray {

class Messages {
public:
    Messages() = default;
    Messages(gray_message_sink sink, void *context) : sink_(sink), context_(context) {}
    explicit Messages(const gray_options *options)
        : sink_(options ? options->sink : nullptr), context_(options ? options->sink_context : nullptr),
          detail_(options && options->detail_size != 0 ? options->detail : nullptr),
          detail_size_(detail_ ? options->detail_size : 0)
    {
        if (detail_) detail_[0] = '\0';
    }

    bool to_sink() const { return sink_ != nullptr; }

    // A line as fprintf(stderr, format, ...) prints it; the first one of a
    // decode is its detail.
    [[gnu::format(printf, 2, 3)]] void print(const char *format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        if (wants_detail()) {
            va_list copy;
            va_copy(copy, arguments);
            keep_detail(Text(format, copy).text());
            va_end(copy);
        }
        if (sink_)
            send(nullptr, "", format, arguments, "");
        else
            std::vfprintf(stderr, format, arguments);
        va_end(arguments);
    }

    // A line that tells what the decoder met, not what went wrong: never
    // the detail.
    [[gnu::format(printf, 2, 3)]] void note(const char *format, ...) const
    {
        va_list arguments;
        va_start(arguments, format);
        if (sink_)
            send(nullptr, "", format, arguments, "");
        else
            std::vfprintf(stderr, format, arguments);
        va_end(arguments);
    }

    // Keeps `text`, without its final newline and cut to the caller's
    // buffer at a character boundary, when no detail was kept yet.
    void keep_detail(const char *text)
    {
        if (!wants_detail()) return;
        detail_taken_ = true;
        std::size_t length = std::strlen(text);
        if (length > 0 && text[length - 1] == '\n') --length;
        if (length > detail_size_ - 1) {
            length = detail_size_ - 1;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
        }
        std::memcpy(detail_, text, length);
        detail_[length] = '\0';
    }
    bool wants_detail() const { return detail_ && !detail_taken_; }

    // The same for a message still to be formatted.
    void keep_detail(const char *format, va_list arguments)
    {
        if (!wants_detail()) return;
        va_list copy;
        va_copy(copy, arguments);
        keep_detail(Text(format, copy).text());
        va_end(copy);
    }

    // As perror(name): the name, ": ", the text of errno.
    void print_errno(const char *name)
    {
        if (!sink_ && !wants_detail()) {
            std::perror(name);
            return;
        }
        char text[256];
        const char *reason = error_text(errno, text, sizeof text);
        if (name && *name)
            print("%s: %s\n", name, reason);
        else
            print("%s\n", reason);
    }

    // As TIFFError(module, format, ...) with libtiff's own handler:
    // "module: text.\n".
    // Its text, without the module, is the detail when it is the first.
    [[gnu::format(printf, 3, 4)]] inline void tiff_error(const char *module, const char *format, ...);

    // A libtiff message for the sink, as libtiff's own handlers print it:
    // "module: text.\n", a warning with "Warning, " before the text.
    void tiff_message(const char *module, bool warning, const char *format, va_list arguments) const
    {
        send(module, warning ? "Warning, " : "", format, arguments, ".\n");
    }

    // A libtiff message for libtiff's process-wide handlers, as libtiff
    // hands them one that a file's own handler leaves to them.
    inline void tiff_pass_on(void *client, const char *module, bool warning, const char *format,
                             va_list arguments) const;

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
    char *detail_ = nullptr;
    std::size_t detail_size_ = 0;
    bool detail_taken_ = false;
};

} // namespace gray
