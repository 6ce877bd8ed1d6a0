/*
 * A C program built against the installed decoders. It writes a 2 x 1
 * picture, black then white, as GIF, BMP and TIFF into the folder given,
 * decodes each by its path and from memory and checks the grays, the
 * status, the size the info call reads and a budget one pixel short.
 * Built with WITH_GIF, WITH_BMP or WITH_TIFF set to 0, it leaves those
 * decoders out, so that it links with the libraries of the others only.
 * Built with OWN_IBITMAP, it declares the bitmap record itself, as a
 * device header would, and says so before including the decoders' header.
 */
#ifdef OWN_IBITMAP
#include <stdint.h>
typedef struct ibitmap {
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t scanline;
    unsigned char data[];
} ibitmap;
#define INK_IBITMAP_DECLARED
#endif
#include <graydecoders.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef WITH_GIF
#define WITH_GIF 1
#endif
#ifndef WITH_BMP
#define WITH_BMP 1
#endif
#ifndef WITH_TIFF
#define WITH_TIFF 1
#endif

#if WITH_GIF
/* Two global colours (black, white); LZW with 2-bit codes: clear (4),
 * 0, 1, end (5) in 3-bit codes, low bits first: 0x44 0x0A. */
static const unsigned char gif[] = {
    'G', 'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 255,  255,
    255, 0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0A, 0, 0x3B,
};
#endif

#if WITH_BMP
/* 24 bits a pixel, bottom-up, rows padded to 4 bytes: B G R black, white. */
static const unsigned char bmp[] = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,   0,   24,  0, 0,
    0,   0,   0,  8, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0,
};
#endif

#if WITH_TIFF
/* Little-endian, one IFD of nine entries at offset 8 (tag, type 3 short or
 * 4 long, count 1, value), then the two 8-bit gray pixels at offset 122. */
#define ENTRY(tag, type, value) (tag) & 0xFF, (tag) >> 8, (type), 0, 1, 0, 0, 0, (value)&0xFF, (value) >> 8, 0, 0
static const unsigned char tiff[] = {
    'I',
    'I',
    42,
    0,
    8,
    0,
    0,
    0,
    9,
    0,
    ENTRY(256, 3, 2),   /* width */
    ENTRY(257, 3, 1),   /* length */
    ENTRY(258, 3, 8),   /* bits per sample */
    ENTRY(259, 3, 1),   /* no compression */
    ENTRY(262, 3, 1),   /* black is zero */
    ENTRY(273, 4, 122), /* strip offset */
    ENTRY(277, 3, 1),   /* samples per pixel */
    ENTRY(278, 3, 1),   /* rows per strip */
    ENTRY(279, 4, 2),   /* strip byte count */
    0,
    0,
    0,
    0,
    0,
    255,
};
#endif

typedef ibitmap *(*from_memory)(const void *, size_t, const gray_options *, gray_status *);
typedef gray_status (*info_call)(const void *, size_t, gray_info *);

static int black_then_white(const ibitmap *bitmap)
{
    return bitmap != NULL && bitmap->width == 2 && bitmap->height == 1 && bitmap->depth == 8 && bitmap->scanline == 2 &&
           ibitmap_const_pixels(bitmap)[0] == 0 && ibitmap_const_pixels(bitmap)[1] == 255;
}

static void count_message(void *context, const char *text)
{
    (void)text;
    ++*(int *)context;
}

static int check_memory(const char *name, const unsigned char *bytes, size_t size, from_memory decode, info_call info)
{
    int messages = 0;
    char detail[32] = "not cleared";
    gray_options options = {2, count_message, &messages, name, detail, sizeof detail};
    gray_status status = GRAY_BAD_DATA;
    gray_info sizes;
    ibitmap *bitmap = decode(bytes, size, &options, &status);
    int good = black_then_white(bitmap) && status == GRAY_DECODED && detail[0] == '\0';
    free(bitmap);
    options.max_pixels = 1;
    bitmap = decode(bytes, size, &options, &status);
    good = good && bitmap == NULL && status == GRAY_OVER_BUDGET && messages == 0;
    free(bitmap);
    good = good && strcmp(gray_status_name(status), "over the pixel budget") == 0;
    good = good && info(bytes, size, &sizes) == GRAY_DECODED && sizes.width == 2 && sizes.height == 1 &&
           sizes.images == 1 && sizes.total_pixels == 2;
    if (!good) fprintf(stderr, "%s: not decoded from memory as expected\n", name);
    return good;
}

static int check(const char *folder, const char *name, const unsigned char *bytes, size_t size,
                 ibitmap *(*decode)(const char *))
{
    char path[4096];
    FILE *file;
    ibitmap *bitmap;
    int good;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
        fprintf(stderr, "%s: cannot write\n", path);
        return 0;
    }
    bitmap = decode(path);
    good = black_then_white(bitmap);
    if (!good) fprintf(stderr, "%s: not decoded to black, white\n", path);
    free(bitmap);
    return good;
}

int main(int argc, char **argv)
{
    int good = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: use_decoders FOLDER\n");
        return 2;
    }
#if WITH_GIF
    good &= check(argv[1], "two.gif", gif, sizeof gif, lzw_to_gray);
    good &= check_memory("two.gif", gif, sizeof gif, lzw_to_gray_from_memory, lzw_to_gray_info);
#endif
#if WITH_BMP
    good &= check(argv[1], "two.bmp", bmp, sizeof bmp, dib_to_gray);
    good &= check_memory("two.bmp", bmp, sizeof bmp, dib_to_gray_from_memory, dib_to_gray_info);
    good &= BFH_SIZE == 14 && BIH_WIN4SIZE == 40 && BIH_OS21SIZE == 12;
#endif
#if WITH_TIFF
    good &= check(argv[1], "two.tif", tiff, sizeof tiff, tagged_to_gray);
    good &= check_memory("two.tif", tiff, sizeof tiff, tagged_to_gray_from_memory, tagged_to_gray_info);
#endif
    return good ? 0 : 1;
}
