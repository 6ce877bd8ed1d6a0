/*
 * The device's bitmap record, as the gray decoders (graydecoders.h) and the
 * device library (inkview.h) hand it out: both headers include this one, so
 * a program may include either or both.
 *
 * A program whose own device header already declares `ibitmap` (with the
 * same four fields first) defines INK_IBITMAP_DECLARED before including
 * ours: the record is then not declared again, and the helpers below work
 * on the program's declaration.
 */
#ifndef INK_IBITMAP_H
#define INK_IBITMAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef INK_IBITMAP_DECLARED
/*
 * Four unsigned 16-bit little-endian fields, followed directly by `height`
 * rows of `scanline` bytes, top row first. Depth 8: one gray byte a pixel,
 * 0 black to 255 white. Depth 2: four pixels a byte, the leftmost in the two
 * high bits, 0 black to 3 white.
 */
typedef struct ibitmap {
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t scanline;
} ibitmap;
#endif

/* The pixel rows that follow the record's 8 bytes. */
static inline unsigned char *ibitmap_pixels(ibitmap *bitmap) { return (unsigned char *)bitmap + 8; }

static inline const unsigned char *ibitmap_const_pixels(const ibitmap *bitmap)
{
    return (const unsigned char *)bitmap + 8;
}

#ifdef __cplusplus
}
#endif

#endif
