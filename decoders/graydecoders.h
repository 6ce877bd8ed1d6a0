/*
 * Gray picture decoders: GIF (lzw_to_gray), BMP (dib_to_gray) and TIFF
 * (tagged_to_gray) pictures to 8-bit gray bitmaps. Usable from C and C++.
 *
 * Each decoder has three entry points:
 * - NAME(path): the file at path, messages on the decoder's own channel;
 * - NAME_from_memory(data, size, options, status): the same picture from
 *   bytes in memory, which are only read, with a pixel budget and a message
 *   sink of the caller's, and the reason when there is no bitmap. Any number
 *   of threads may be in these at once, each with its own picture;
 * - NAME_info(data, size, info): the picture's size, without decoding it.
 * A bitmap is allocated with malloc in one block (the record followed by its
 * pixel rows), which the caller releases with free.
 */
#ifndef GRAYDECODERS_H
#define GRAYDECODERS_H

#include <stddef.h>
#include <stdint.h>

#include "ibitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What became of a picture. A bitmap comes with GRAY_DECODED and
 * GRAY_DECODED_IN_PART alone. */
typedef enum gray_status {
    GRAY_DECODED = 0,     /* every pixel from the picture's data */
    GRAY_DECODED_IN_PART, /* a bitmap, but data was missing or faulty:
                            * the pixels not reached have the fill gray */
    GRAY_NOT_THIS_FORMAT, /* the bytes are not of the decoder's format */
    GRAY_UNSUPPORTED,     /* of the format, in a form not decoded here
                            * (version, bit count, sides over 65535) */
    GRAY_OVER_BUDGET,     /* more pixels than options->max_pixels */
    GRAY_OUT_OF_MEMORY,
    GRAY_BAD_DATA /* of the format, but no picture can be read */
} gray_status;

/* A short English phrase naming the status ("decoded", "over the pixel
 * budget"); "unknown status" for a value outside the enum. Never NULL. */
const char *gray_status_name(gray_status status);

/* Receives each message whole, exactly as the path function would print
 * it, final newline included. */
typedef void (*gray_message_sink)(void *context, const char *text);

/* What a GIF's images count against a budget: width x height of each, and
 * this many pixels more for every image after the first, which is what
 * reading an image costs whatever its size (its tables, its colours), so
 * that a file of a million empty frames is as far over a budget as a
 * picture of four billion pixels. */
#define GRAY_GIF_FRAME_PIXELS 4096u

/* The caller's choices for one picture. A NULL options pointer is all
 * fields zero. */
typedef struct gray_options {
    /* The most pixels the decoder may allocate for the picture, checked
     * before anything is allocated: for GIF, width x height of every image
     * descriptor in the file together, with GRAY_GIF_FRAME_PIXELS for each
     * image after the first. 0: no budget. */
    uint64_t max_pixels;
    /* NULL: messages go where the path function sends them (stderr for
     * GIF, libtiff's process-wide handlers for BMP and TIFF). Otherwise they
     * all go to sink, and nothing reaches stderr or libtiff's handlers. */
    gray_message_sink sink;
    void *sink_context;
    /* Where the path functions name the file in a message, this name
     * stands; NULL names nothing. */
    const char *name;
    /* When detail is not NULL and detail_size not 0: the decode's first
     * detailed message ("code 4097 too large for 300"), whatever became of
     * the picture, without its final newline, cut at a character boundary
     * to detail_size - 1 bytes and always terminated; "" when the decoder
     * said nothing. It is kept whether the messages go to the sink or not. */
    char *detail;
    size_t detail_size;
} gray_options;

/* A picture's size, read without decoding it: the NAME_info calls return
 * GRAY_DECODED when they could read it, and otherwise the status a decode
 * would have given for the same reason (info then all zero). */
typedef struct gray_info {
    uint32_t width;        /* of the bitmap a full decode gives: for GIF */
    uint32_t height;       /* the last image in the file */
    uint32_t images;       /* GIF: image descriptors; BMP and TIFF: 1 */
    uint64_t total_pixels; /* what max_pixels is checked against */
} gray_info;

/* GIF 87a/89a: the last image completed in the file. Messages on stderr.
 * Keeps its tables in module storage: one call at a time. */
ibitmap *lzw_to_gray(const char *path);
ibitmap *lzw_to_gray_from_memory(const void *data, size_t size, const gray_options *options, gray_status *status);
gray_status lzw_to_gray_info(const void *data, size_t size, gray_info *info);

/* BMP: uncompressed 1/4/8/16/24/32 bits, RLE8, RLE4. Messages go to
 * TIFFError with the path as module. */
ibitmap *dib_to_gray(const char *path);
ibitmap *dib_to_gray_from_memory(const void *data, size_t size, const gray_options *options, gray_status *status);
gray_status dib_to_gray_info(const void *data, size_t size, gray_info *info);

/* TIFF, read by libtiff: its first picture. No messages of its own. */
ibitmap *tagged_to_gray(const char *path);
ibitmap *tagged_to_gray_from_memory(const void *data, size_t size, const gray_options *options, gray_status *status);
gray_status tagged_to_gray_info(const void *data, size_t size, gray_info *info);

/* The most memory a memory entry point holds at once for one picture under
 * a budget of B = options->max_pixels, the bitmap included (the caller's
 * bytes not): PER_PIXEL x B + GRAY_PEAK_FIXED_BYTES. GIF holds the result
 * and the raster being decoded (a byte a pixel, the two never more than B
 * together), the list of the images its walk found (under a byte for every
 * 256 pixels, as each image counts GRAY_GIF_FRAME_PIXELS) and its tables;
 * BMP holds the bitmap
 * and small tables; TIFF at most the bitmap, libtiff's RGBA raster (4 bytes
 * a pixel) and one strip or tile of libtiff's, which may take 8 bytes a
 * pixel of the budget (a strip or tile larger than that is refused, before
 * libtiff allocates it, as over the budget; libtiff's own allocations are
 * held to the same size). The fixed part holds a small picture's tile and
 * libtiff's decoding state. */
#define LZW_TO_GRAY_PEAK_BYTES_PER_PIXEL 2u
#define DIB_TO_GRAY_PEAK_BYTES_PER_PIXEL 1u
#define TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL 13u
#define GRAY_PEAK_FIXED_BYTES ((uint64_t)4 << 20)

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
