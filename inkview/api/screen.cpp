// The public screen, drawing, bitmap and refresh functions: each traces the
// call and hands it to the screen model.
#include "inkview.h"

#include "support/guard.h"
#include "device/device.h"
#include "display/bitmaps.h"
#include "helpers/gray.h"
#include "trace/trace.h"

using inkview::guarded;
using inkview::trace::Colour;

namespace {

// The device is started (settings, screen, display, input) by whatever call
// comes first, not only by OpenScreen.
inkview::Screen &device() { return inkview::device().screen(); }

} // namespace

extern "C" {

void OpenScreen(void)
{
    guarded("OpenScreen", [] {
        inkview::device().trace().call("OpenScreen");
        inkview::device(); // built here at the latest, when OpenScreen is the first call
    });
}

InkCanvas *GetCanvas(void)
{
    return guarded("GetCanvas", static_cast<InkCanvas *>(nullptr), [] {
        // Unqualified device() is this file's helper and gives the Screen; inkview::device() is
        // the whole device, which holds the trace and the refresh. Mixing them up doesn't compile,
        // as the two have different members.
        InkCanvas *canvas = device().canvas();
        inkview::device().trace().call_result("GetCanvas", canvas);
        return canvas;
    });
}

void ClearScreen(void)
{
    guarded("ClearScreen", [] {
        inkview::device().trace().call("ClearScreen");
        device().clear();
    });
}

void SetClip(int x, int y, int w, int h)
{
    guarded("SetClip", [&] {
        inkview::device().trace().call("SetClip", x, y, w, h);
        // The message box and the hourglass lift this clip while they draw and then set it again,
        // so it outlasts them.
        device().set_clip(x, y, w, h);
    });
}

void FillArea(int x, int y, int w, int h, int colour)
{
    guarded("FillArea", [&] {
        // The Colour wrapper marks the number as a colour for the trace, apart from the plain
        // coordinates, and the trace gets it before it is turned to gray.
        inkview::device().trace().call("FillArea", x, y, w, h, Colour{colour});
        // Pure red, 0xFF0000, becomes (306 * 255 + 512) >> 10 = 76. Bits above the lowest 24 are
        // dropped, so -1 is white, 255.
        device().fill(x, y, w, h, gray::gray_of_colour(colour));
    });
}

void DrawRect(int x, int y, int w, int h, int colour)
{
    guarded("DrawRect", [&] {
        inkview::device().trace().call("DrawRect", x, y, w, h, Colour{colour});
        device().outline(x, y, w, h, gray::gray_of_colour(colour));
    });
}

void DrawLine(int x1, int y1, int x2, int y2, int colour)
{
    guarded("DrawLine", [&] {
        inkview::device().trace().call("DrawLine", x1, y1, x2, y2, Colour{colour});
        device().line(x1, y1, x2, y2, gray::gray_of_colour(colour));
    });
}

void InvertArea(int x, int y, int w, int h)
{
    guarded("InvertArea", [&] {
        inkview::device().trace().call("InvertArea", x, y, w, h);
        device().invert(x, y, w, h);
    });
}

void DitherArea(int x, int y, int w, int h, int levels, int method)
{
    guarded("DitherArea", [&] {
        inkview::device().trace().call("DitherArea", x, y, w, h, levels, method);
        device().dither(x, y, w, h, levels, method);
    });
}

void DrawBitmap(int x, int y, const ibitmap *bitmap)
{
    guarded("DrawBitmap", [&] {
        inkview::device().trace().call("DrawBitmap", x, y, bitmap);
        // Drawn at the bitmap's own size with no flags. A null bitmap is still traced but draws
        // nothing, so a failed GetBookCover can be passed straight on.
        if (bitmap) inkview::draw_bitmap(device(), x, y, bitmap->width, bitmap->height, *bitmap, 0);
    });
}

void StretchBitmap(int x, int y, int w, int h, const ibitmap *bitmap, int flags)
{
    guarded("StretchBitmap", [&] {
        inkview::device().trace().call("StretchBitmap", x, y, w, h, bitmap, flags);
        // The same routine as DrawBitmap, with the caller's w and h in place of the bitmap's size.
        if (bitmap) inkview::draw_bitmap(device(), x, y, w, h, *bitmap, flags);
    });
}

void PartialUpdate(int x, int y, int w, int h)
{
    guarded("PartialUpdate", [&] {
        inkview::device().trace().call("PartialUpdate", x, y, w, h);
        // The refresh belongs to the device, not to the Screen. None of the drawing functions here
        // calls it, so a program asks for it after drawing.
        inkview::device().update(x, y, w, h);
    });
}

void FullUpdate(void)
{
    guarded("FullUpdate", [] {
        inkview::device().trace().call("FullUpdate");
        inkview::Device &ink = inkview::device();
        // The same update as PartialUpdate over the whole screen: on one of 600 by 800 it covers
        // 0, 0, 600, 800, whatever the clip is.
        ink.update(0, 0, ink.screen().width(), ink.screen().height());
    });
}

} // extern "C"
