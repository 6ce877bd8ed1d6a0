/* A C program that uses the installed decoders through pkg-config. */
#include <graydecoders.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    ibitmap *bitmap;
    if (argc != 2) return 2;
    bitmap = lzw_to_gray(argv[1]);
    if (bitmap != NULL) {
        printf("%ux%u depth %u, first pixel %u\n", bitmap->width, bitmap->height, bitmap->depth,
               bitmap->width && bitmap->height ? ibitmap_pixels(bitmap)[0] : 0u);
        free(bitmap);
    }
    (void)dib_to_gray;
    (void)tagged_to_gray;
    return BFH_SIZE == 14 && BIH_OS21SIZE == 12 ? 0 : 1;
}
