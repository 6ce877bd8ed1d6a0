// libFuzzer target of the host device library's input handling: event
// scripts, text (arbitrary bytes as UTF-8 through line breaking and
// drawing) and drawing calls with arbitrary arguments, on a small screen.
// The first byte picks which; the rest is the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "display/bitmaps.h"
#include "display/screen.h"
#include "input/script.h"
#include "text/layout.h"

namespace {

InkFont &fuzz_font()
{
    static InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 14, 1);
    if (!font) std::abort();
    return *font;
}

// Takes up to four bytes off the front, in the machine's byte order. Missing bytes count as zero:
// on a little-endian machine a final 05 01 reads as 0x0105 = 261, and empty input as 0.
int read_int(std::string_view &input)
{
    std::uint32_t value = 0;
    const std::size_t count = input.size() < 4 ? input.size() : 4;
    std::memcpy(&value, input.data(), count);
    input.remove_prefix(count);
    return static_cast<int>(value);
}

void fuzz_script(std::string_view input)
{
    const auto parsed = inkview::parse_script(input);
    int line = 0;
    char what = 0;
    if (!parsed && (std::sscanf(parsed.reason().c_str(), "events:%d: %c", &line, &what) != 2 || line < 1)) std::abort();
}

void fuzz_text(std::string_view input)
{
    const int width = static_cast<int>(static_cast<std::int8_t>(read_int(input) & 0xFF)) + 60;
    const int flags = read_int(input) & 0x0F;
    InkFont &font = fuzz_font();
    // Running text is hyphenated, with the English dictionary when it is
    // installed.
    const inkview::Hyphenator *hyphenator = inkview::Hyphenator::for_language("en");
    const auto lines = inkview::layout_text(font, input, width, flags, hyphenator);
    for (const auto &line : lines)
        if (line.begin > line.end || line.end > input.size()) std::abort();
    if (inkview::text_height(font, input, width, flags, hyphenator) !=
        static_cast<int>(lines.size()) * font.line_height)
        std::abort();
    inkview::Screen screen(64, 48);
    inkview::draw_text(screen, font, 0, 4, 4, width, 40, input, flags, hyphenator);
    inkview::string_width(font, input);
}

// Records of one operation byte and six ints; a small depth-2 bitmap
// comes from the input's last bytes.
void fuzz_drawing(std::string_view input)
{
    std::vector<std::uint8_t> bitmap(sizeof(ibitmap) + 8, 0x1B);
    const ibitmap header{
        4, 4, static_cast<std::uint16_t>(input.empty() ? 2 : 1u << (static_cast<unsigned char>(input.back()) % 4)), 2};
    std::memcpy(bitmap.data(), &header, sizeof header);
    inkview::Screen screen(32, 24);
    while (input.size() >= 25) {
        const int op = static_cast<unsigned char>(input[0]);
        input.remove_prefix(1);
        int a[6];
        for (int &value : a) value = read_int(input);
        switch (op % 8) {
        case 0: screen.set_clip(a[0], a[1], a[2], a[3]); break;
        case 1: screen.fill(a[0], a[1], a[2], a[3], static_cast<std::uint8_t>(a[4])); break;
        case 2: screen.outline(a[0], a[1], a[2], a[3], static_cast<std::uint8_t>(a[4])); break;
        case 3: screen.line(a[0], a[1], a[2], a[3], static_cast<std::uint8_t>(a[4])); break;
        case 4: screen.invert(a[0], a[1], a[2], a[3]); break;
        case 5: screen.dither(a[0], a[1], a[2], a[3], a[4] % 300, a[5] % 4); break;
        case 6:
            inkview::draw_bitmap(screen, a[0], a[1], a[2], a[3], *reinterpret_cast<const ibitmap *>(bitmap.data()),
                                 a[4]);
            break;
        default: screen.update(a[0], a[1], a[2], a[3]); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The choice below reads data[0], so there must be a first byte.
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: fuzz_script(input); break;
    case 1: fuzz_text(input); break;
    default: fuzz_drawing(input); break;
    }
    return 0;
}
