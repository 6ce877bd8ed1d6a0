// Writes the GIF decoder benchmark's input files (gif_files.h):
//   photo.gif       4000 x 3000, 256 colours, dithered;
//   interlaced.gif  the same picture stored interlaced;
//   frames.gif      eight 2000 x 1500 frames with local colour maps.
// Usage: gif_make_files DIRECTORY
#include <cstdio>
#include <exception>
#include <string>

#include "gif_files.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_make_files DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        bench_gif_files::write_picture(dir + "/photo.gif", 4000, 3000, false);
        bench_gif_files::write_picture(dir + "/interlaced.gif", 4000, 3000, true);
        bench_gif_files::write_frames(dir + "/frames.gif", 2000, 1500);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "gif_make_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
