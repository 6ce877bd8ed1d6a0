// The page's frame of ornament strips.
//
// On a screen of scale above 1 the strips are drawn to the lengths of the
// edges (page_art.h), and one of each closes the frame. At scale 1 they
// are those drawn for the 600 x 800 screen, where one of each closes the
// frame too. Copies laid end to end along a longer edge would repeat each
// strip's ends inside the edge: a rosette on a rosette down the sides, and
// along the top a gap where a point and its bead should be. A longer edge
// therefore gets its strip lengthened instead: the stored strip's head,
// its periodic middle repeated as often as it fits, and its tail, so that
// the run of points goes on evenly and each end appears once. What whole
// periods leave over is made up by repeating a line of bare rule inside
// the head and inside the tail, half at each end, so that the run stays
// centred.
#include "frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bookinfo.h"
#include "page_art.h"

namespace {

// How a strip is built along its length, in pixel lines across it counted
// from its start: a head, whole periods, a tail. head_rule and tail_rule
// are lines of bare rule, one in the head and one in the tail, that may be
// repeated. They are read off the drawings in art/draw_artwork.cpp.
struct StripPieces {
    int head, period, tail;
    int head_rule, tail_rule;
};

// frame_top, along x: a margin of rule, the first point and the bead after
// it; 33 periods of a point and a bead; the last point, with no bead after
// it, and the margin.
constexpr StripPieces top_pieces{22, 16, 18, 0, 567};
// frame_side, along y: the rosette, two lines of rule, the first point and
// its bead; 46 periods; the last point, three lines of rule and the rosette.
constexpr StripPieces side_pieces{34, 16, 30, 16, 783};

// Lengthened strips are made up to the largest screen side that the
// device library opens; a longer edge keeps the rest bare.
constexpr int longest_edge = 16384;

// A depth-2 bitmap in static storage, its rows right after the header as
// the record requires.
template <std::size_t Bytes> struct StripStorage {
    ibitmap header;
    unsigned char rows[Bytes];
};

// 16 lines across, four pixels a byte.
StripStorage<std::size_t{longest_edge} * 16 / 4> lengthened_top;
StripStorage<std::size_t{longest_edge} * 16 / 4> lengthened_side;

// The line of the stored strip (stored lines long) that line i of the
// strip lengthened to length lines shows.
int source_line(const StripPieces &p, int stored, int length, int i)
{
    const int body = length - p.head - p.tail;
    const int spare = body % p.period;
    const int head_spare = spare / 2, tail_spare = spare - head_spare;
    if (i <= p.head_rule) return i;
    if (i <= p.head_rule + head_spare) return p.head_rule;
    i -= head_spare;
    if (i < p.head + body - spare) return i < p.head ? i : p.head + (i - p.head) % p.period;
    // Into the tail: t counts its lines from its start, spare ones included.
    const int t = i - (p.head + body - spare);
    const int tail_start = stored - p.tail;
    const int rule = p.tail_rule - tail_start;
    if (t <= rule) return tail_start + t;
    if (t <= rule + tail_spare) return p.tail_rule;
    return tail_start + t - tail_spare;
}

int level(const ibitmap &art, int x, int y)
{
    return (ibitmap_const_pixels(&art)[y * art.scanline + x / 4] >> (6 - 2 * (x % 4))) & 3;
}

// frame_top lengthened to length pixels (more than it holds).
const ibitmap &lengthen_top(int length)
{
    const int scanline = (length + 3) / 4;
    lengthened_top.header =
        ibitmap{static_cast<std::uint16_t>(length), frame_top.height, 2, static_cast<std::uint16_t>(scanline)};
    unsigned char *rows = lengthened_top.rows;
    std::memset(rows, 0, std::size_t(scanline) * frame_top.height);
    for (int x = 0; x < length; ++x) {
        const int from = source_line(top_pieces, frame_top.width, length, x);
        for (int y = 0; y < frame_top.height; ++y)
            rows[y * scanline + x / 4] |= static_cast<unsigned char>(level(frame_top, from, y) << (6 - 2 * (x % 4)));
    }
    return lengthened_top.header;
}

// frame_side lengthened to length pixels (more than it holds).
const ibitmap &lengthen_side(int length)
{
    lengthened_side.header = ibitmap{frame_side.width, static_cast<std::uint16_t>(length), 2, frame_side.scanline};
    for (int y = 0; y < length; ++y) {
        const int from = source_line(side_pieces, frame_side.height, length, y);
        std::memcpy(lengthened_side.rows + std::size_t(y) * frame_side.scanline,
                    ibitmap_const_pixels(&frame_side) + std::size_t(from) * frame_side.scanline, frame_side.scanline);
    }
    return lengthened_side.header;
}

// The top or bottom strip: when it is longer than the room between the
// side bands, the clip stops it there, for the bottom strip comes after the
// right side and would otherwise paint over that side's end.
template <typename Draw> void between_sides(int w, int h, int side_width, const ibitmap &strip, Draw draw)
{
    const int span = w - 2 * side_width;
    const bool overruns = strip.width > span;
    if (overruns) SetClip(side_width, 0, span, h);
    draw();
    if (overruns) SetClip(0, 0, w, h);
}

} // namespace

void page::draw_frame(int w, int h)
{
    const ibitmap &shown_side = *artwork().frame_side;
    const ibitmap &shown_top = *artwork().frame_top;
    const int span = w - 2 * shown_side.width;
    // Only the strips of scale 1 are ever shorter than their edges.
    const ibitmap &side = h > shown_side.height ? lengthen_side(std::min(h, longest_edge)) : shown_side;
    const ibitmap &top = span > shown_top.width ? lengthen_top(std::min(span, longest_edge)) : shown_top;
    DrawBitmap(0, 0, &side);
    between_sides(w, h, side.width, top, [&] { DrawBitmap(side.width, 0, &top); });
    StretchBitmap(w - side.width, 0, side.width, side.height, &side, 4);
    between_sides(w, h, side.width, top,
                  [&] { StretchBitmap(side.width, h - top.height, top.width, top.height, &top, 8); });
}
