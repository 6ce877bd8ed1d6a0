// Times the text engine on 20 kB descriptions in four scripts, as the page
// uses it (running text, hyphenated with the English dictionary): the
// layout of a text not seen before (TextRectHeight, once per page), and DrawTextRect of the whole text into a description box of which
// one screenful is visible (each scroll step), at the top of the text and at
// its end. The floor is HarfBuzz shaping the same paragraphs in the face of
// their script, nothing else: what shaping the text once costs at least.
// The table gives each time and its ratio to the floor.
// Usage: text_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <hb.h>

#include "device/device.h"
#include "text/layout.h"

namespace {

constexpr std::size_t description_bytes = 20000;

// Words of one script joined into sentences and paragraphs of running text,
// cut at a character boundary near `bytes`.
std::string description(const std::vector<std::string> &words, const std::string &space, std::size_t bytes)
{
    std::string text;
    std::uint32_t seed = 7;
    for (int word = 0; text.size() < bytes; ++word) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % words.size()];
        if (word % 97 == 96)
            text += ".\n";
        else if (word % 13 == 12)
            text += ", ";
        else
            text += space;
    }
    return text;
}

struct Sample {
    const char *name;
    std::string text;
};

std::vector<Sample> samples()
{
    const std::vector<std::string> latin = {"the",    "lighthouse", "keeper", "rations",         "oil",      "and",
                                            "bread",  "while",      "every",  "night",           "beam",     "goes",
                                            "out",    "over",       "water",  "Pointe-aux-Sels", "Kervella", "patience",
                                            "supply", "boat"};
    const std::vector<std::string> hebrew = {"\u05E9\u05DC\u05D5\u05DD",
                                             "\u05E2\u05D5\u05DC\u05DD",
                                             "\u05E1\u05E4\u05E8",
                                             "\u05D4\u05E1\u05E4\u05E8\u05D9\u05DD",
                                             "2013",
                                             "\u05DE\u05E4\u05DC\u05D9\u05D2\u05D9\u05DD",
                                             "EPUB"};
    const std::vector<std::string> arabic = {"\u0627\u0644\u0643\u062A\u0627\u0628",
                                             "\u062C\u0645\u064A\u0644",
                                             "\u0627\u0644\u0646\u0638\u0627\u0645",
                                             "\u0627\u0644\u063A\u0630\u0627\u0626\u064A",
                                             "\u0645\u0646",
                                             "\u0627\u0644\u0633\u0631\u0637\u0627\u0646"};
    const std::vector<std::string> chinese = {"\u8BFB\u8005", "\u7684",       "\u4E66", "\u706F\u5854",
                                              "\u6D77",       "\u591C\u665A", "\u5149"};
    return {{"latin", description(latin, " ", description_bytes)},
            {"hebrew", description(hebrew, " ", description_bytes)},
            {"arabic", description(arabic, " ", description_bytes)},
            {"chinese", description(chinese, "", description_bytes)}};
}

double median_ms(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    work(); // glyphs rendered and faces loaded once, as on a page
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct BufferDeleter {
    void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};

// HarfBuzz alone on each paragraph, in the face of the text's first letter.
void shape_floor(InkFont &font, const std::string &text)
{
    std::size_t offset = 0;
    const std::uint32_t first = inkview::next_character(text, offset);
    hb_font_t *face = font.shaper(font.face_for(&first, 1));
    std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        hb_buffer_clear_contents(buffer.get());
        hb_buffer_add_utf8(buffer.get(), text.data() + begin, static_cast<int>(end - begin), 0,
                           static_cast<int>(end - begin));
        hb_buffer_guess_segment_properties(buffer.get());
        hb_shape(face, buffer.get(), nullptr, 0);
        begin = end + 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 24, 1);
    if (!font) {
        std::fprintf(stderr, "text_bench: no font\n");
        return 1;
    }
    inkview::Screen screen(600, 800);
    const inkview::Hyphenator *hyphenator = inkview::Hyphenator::for_language("en");
    std::printf("%-8s %6s %6s %9s %9s %9s %9s %8s %8s %8s\n", "text", "bytes", "lines", "floor ms", "layout", "top",
                "end", "layout/f", "top/f", "end/f");
    for (const Sample &sample : samples()) {
        const int width = 550;
        const int height = inkview::text_height(*font, sample.text, width, inkview::text_running, hyphenator);
        const double floor = median_ms(rounds, [&] { shape_floor(*font, sample.text); });
        // A text not laid out before at that width: one more width than
        // the font keeps layouts for, in turn.
        int round = 0;
        const double layout = median_ms(rounds, [&] {
            inkview::text_height(*font, sample.text, width - 1 - round++ % 5, inkview::text_running, hyphenator);
        });
        inkview::text_height(*font, sample.text, width, inkview::text_running, hyphenator);
        // A scroll step: the description drawn again, at the top of the
        // page and scrolled to its end.
        const double top = median_ms(rounds, [&] {
            inkview::draw_text(screen, *font, 0, 25, 20, width, height, sample.text, inkview::text_running, hyphenator);
        });
        const double end = median_ms(rounds, [&] {
            inkview::draw_text(screen, *font, 0, 25, 780 - height, width, height, sample.text, inkview::text_running,
                               hyphenator);
        });
        std::printf("%-8s %6zu %6d %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f\n", sample.name, sample.text.size(),
                    height / font->line_height, floor, layout, top, end, layout / floor, top / floor, end / floor);
    }
    inkview::device().fonts().close_font(font);
    return 0;
}
