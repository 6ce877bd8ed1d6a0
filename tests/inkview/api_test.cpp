// The public functions in-process: they reach the same screen as the
// canvas record, refresh only through the update calls, and ignore font
// handles that are not open instead of reading them.
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "inkview.h"
#include "device/device.h"

namespace {

TEST(PublicApi, CanvasIsTheBufferAndUpdatesFillTheDisplay)
{
    OpenScreen();
    InkCanvas *canvas = GetCanvas();
    ASSERT_NE(canvas, nullptr);
    const auto *words = reinterpret_cast<const std::int32_t *>(canvas);
    EXPECT_EQ(words[0], 600);
    EXPECT_EQ(words[1], 800);
    ClearScreen();
    FullUpdate();
    SetClip(0, 0, 600, 800);
    FillArea(10, 10, 5, 5, 0x000000);
    EXPECT_EQ(canvas->addr[12 * canvas->scanline + 12], 0);
    EXPECT_EQ(inkview::device().screen().display()[12 * 600 + 12], 255) << "not refreshed yet";
    PartialUpdate(12, 12, 1, 1);
    EXPECT_EQ(inkview::device().screen().display()[12 * 600 + 12], 0);
    EXPECT_EQ(inkview::device().screen().display()[11 * 600 + 11], 255) << "outside the partial update";
    PartialUpdate(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    FullUpdate();
    EXPECT_EQ(inkview::device().screen().display()[11 * 600 + 11], 0);
}

TEST(PublicApi, NullAndClosedHandlesAreIgnored)
{
    InkFont *font = OpenFont("LiberationSerif", 20, 1);
    ASSERT_NE(font, nullptr);
    SetFont(font, 0);
    const int width = StringWidth("abc");
    EXPECT_GT(width, 0);
    InkFont *other = OpenFont("LiberationSerif", 40, 1);
    CloseFont(other);
    SetFont(other, 0); // closed: the current font stays
    EXPECT_EQ(StringWidth("abc"), width);
    SetFont(nullptr, 0);
    EXPECT_EQ(StringWidth("abc"), width);
    EXPECT_EQ(StringWidth(nullptr), 0);
    EXPECT_EQ(TextRectHeight(100, nullptr, 1), 0);
    DrawTextRect(0, 0, 100, 100, nullptr, 1);
    CloseFont(font); // the current font: text has no font now
    EXPECT_EQ(StringWidth("abc"), 0);
    EXPECT_EQ(TextRectHeight(100, "abc", 1), 0);
    DrawTextRect(0, 0, 100, 100, "abc", 1);
    CloseFont(font);
    CloseFont(nullptr);
    DrawBitmap(0, 0, nullptr);
    StretchBitmap(0, 0, 10, 10, nullptr, 4);
}

} // namespace
