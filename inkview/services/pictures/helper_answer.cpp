// What both cover helpers read and write (helper_answer.h).
#include "services/pictures/helper_answer.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "helpers/owners.h"
#include "services/pictures/svg_render.h"

namespace inkview::services {
namespace {

std::optional<std::size_t> box_side(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > max_picture_pixels)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Size> box_of(int argc, char **argv)
{
    if (argc != 3) return std::nullopt;
    const auto width = box_side(argv[1]);
    const auto height = box_side(argv[2]);
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

std::optional<std::vector<std::uint8_t>> read_picture()
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > max_picture_bytes) return std::nullopt;
        bytes.insert(bytes.end(), block, block + got);
    }
}

bool write_answer(Size size, const std::vector<std::uint8_t> &pixels)
{
    const SvgAnswerHeader header{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    return owned::write_all(STDOUT_FILENO, &header, sizeof header) &&
           owned::write_all(STDOUT_FILENO, pixels.data(), pixels.size());
}

void write_failure(std::string_view reason)
{
    reason = reason.substr(0, max_failure_bytes);
    if (reason.empty()) return;
    const SvgAnswerHeader header{0, static_cast<std::uint32_t>(reason.size())};
    if (owned::write_all(STDOUT_FILENO, &header, sizeof header))
        owned::write_all(STDOUT_FILENO, reason.data(), reason.size());
}

} // namespace inkview::services
