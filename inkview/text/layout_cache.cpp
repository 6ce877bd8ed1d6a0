// Laying a text out: paragraphs shaped once and broken into lines, kept in
// the font's cache of its last layouts.
#include "text/layout_cache.h"
#include "text/line_breaking.h"
#include "text/paragraph_builder.h"

#include <algorithm>
#include <memory>

namespace inkview {

// Gives the length in bytes of the paragraph separator that starts at `at`, or 0 when none does;
// `at` must lie inside the text.
std::size_t separator_at(std::string_view text, std::size_t at)
{
    if (text[at] == '\n') return 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The size is tested before the two
    // later bytes are read, so a sequence cut off by the end of the text counts as no separator.
    if (byte(at) == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 &&
        (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

Layout lay_out_anew(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator)
{
    // The layout holds its own copy of the text, which later lookups compare with after the
    // caller's view may be gone.
    Layout layout{std::string(text), width, running, 0, {}, {}, hyphenator};
    Limits &limits = layout.limits;
    limits = {static_cast<std::int64_t>(width) * 64, static_cast<std::int64_t>(std::max(font.line_height, 1)) * 64, 0,
              0};
    if (running) {
        limits.space = shape_paragraph(font, " ", 0, 1).before.back();
        // Half the font size in 26.6: a size of 20 gives 640, or 10 pixels.
        limits.ideographic = static_cast<std::int64_t>(std::max(font.size, 1)) * 64 / 2;
    }
    for_each_paragraph(text, [&](std::size_t begin, std::size_t end) {
        LaidParagraph &paragraph = layout.paragraphs.emplace_back();
        paragraph.begin = begin;
        paragraph.end = end;
        paragraph.shaped = shape_paragraph(font, text, begin, end);
        // An empty paragraph keeps no spans, which lay_out visits as one empty line.
        if (paragraph.shaped.size() > 0)
            paragraph.spans = running ? build_paragraph(paragraph.shaped, Lines(font, paragraph.shaped), limits,
                                                        hyphen_places(paragraph.shaped, hyphenator))
                                      : break_flush(paragraph.shaped, Lines(font, paragraph.shaped), limits);
        return true;
    });
    return layout;
}

// The layouts of the last few texts measured or drawn in a font. The page
// measures each of its texts and then draws them, and draws the description
// again at every scroll step: those find their lines here.
class LayoutCache {
public:
    static constexpr std::size_t entries = 4;
    static constexpr std::size_t largest_text = 1 << 16;

    const Layout &find(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator)
    {
        ++clock_;
        // The font is not compared, since each font owns its cache; the hyphenator is compared by
        // address.
        for (const std::unique_ptr<Layout> &layout : layouts_)
            if (layout->width == width && layout->running == running && layout->hyphenator == hyphenator &&
                layout->text == text) {
                layout->used = clock_;
                return *layout;
            }
        auto made = std::make_unique<Layout>(lay_out_anew(font, text, width, running, hyphenator));
        made->used = clock_;
        // The smallest stamp belongs to the layout unused for longest. Eviction comes after the
        // new layout is made, so an exception while making it leaves the cache's entries as they
        // were.
        if (layouts_.size() == entries)
            layouts_.erase(std::min_element(layouts_.begin(), layouts_.end(),
                                            [](const auto &a, const auto &b) { return a->used < b->used; }));
        layouts_.push_back(std::move(made));
        return *layouts_.back();
    }

private:
    // Held by pointer so that a layout returned by reference stays in place when the vector grows
    // or shifts; the reference ends when its entry is evicted.
    std::vector<std::unique_ptr<Layout>> layouts_;
    std::uint64_t clock_ = 0;
};

void LayoutCacheDeleter::operator()(LayoutCache *cache) const { delete cache; }

const Layout &layout_of(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator,
                        std::optional<Layout> &oversized)
{
    // A text over 65536 bytes is laid out at each call into the caller's optional, which must
    // outlive the use of the reference.
    if (text.size() > LayoutCache::largest_text)
        return oversized.emplace(lay_out_anew(font, text, width, running, hyphenator));
    if (!font.layouts) font.layouts.reset(new LayoutCache);
    return font.layouts->find(font, text, width, running, hyphenator);
}

} // namespace inkview
