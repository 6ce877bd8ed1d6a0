/*
 * Gray picture decoders: GIF (lzw_to_gray), BMP (dib_to_gray) and TIFF
 * (tagged_to_gray) files to 8-bit gray bitmaps.
 *
 * Each entry point takes the path of one file and returns a new bitmap
 * allocated with malloc in one block (the record followed by its pixel
 * rows), which the caller releases with free, or NULL. Usable from C and C++.
 */
#ifndef GRAYDECODERS_H
#define GRAYDECODERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* inkview.h declares the same record under the same guard, so that a
 * program may include both headers. */
#ifndef INK_IBITMAP_DEFINED
#define INK_IBITMAP_DEFINED
/*
 * The device's bitmap record: four unsigned 16-bit little-endian fields,
 * followed directly by `height` rows of `scanline` bytes, top row first.
 * Depth 8: one gray byte a pixel, 0 black to 255 white. Depth 2: four pixels
 * a byte, the leftmost in the two high bits, 0 black to 3 white.
 */
typedef struct ibitmap {
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t scanline;
} ibitmap;

/* The pixel rows that follow the record. */
static inline unsigned char *ibitmap_pixels(ibitmap *bitmap)
{
    return (unsigned char *)bitmap + sizeof(ibitmap);
}

static inline const unsigned char *ibitmap_const_pixels(const ibitmap *bitmap)
{
    return (const unsigned char *)bitmap + sizeof(ibitmap);
}
#endif

/* GIF 87a/89a: the last image completed in the file. Messages on stderr.
 * Keeps its tables in module storage: one call at a time. */
ibitmap *lzw_to_gray(const char *path);

/* BMP: uncompressed 1/4/8/16/24/32 bits, RLE8, RLE4. Messages go to
 * TIFFError with the path as module. */
ibitmap *dib_to_gray(const char *path);

/* TIFF, read by libtiff. No messages of its own. */
ibitmap *tagged_to_gray(const char *path);

/* BMP header sizes, in bytes. */
extern const int32_t BFH_SIZE;     /* file header: 14 */
extern const int32_t BIH_WIN4SIZE; /* Windows info header: 40 */
extern const int32_t BIH_WIN5SIZE; /* 57 */
extern const int32_t BIH_OS21SIZE; /* OS/2 1.x info header: 12 */
extern const int32_t BIH_OS22SIZE; /* OS/2 2.x info header: 64 */

#ifdef __cplusplus
}
#endif

#endif
