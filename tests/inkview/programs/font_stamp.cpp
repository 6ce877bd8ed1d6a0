// Writes what draws text in this build, for the file that lies beside a
// reference picture (see reference_picture.h): a comment naming the
// pictures, the text libraries' versions and the font table's files with
// their checksums.
// Usage: inkview_font_stamp PICTURES...
#include <cstdio>
#include <string>

#include "reference_picture.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: inkview_font_stamp PICTURES...\n");
        return 2;
    }
    std::string pictures;
    for (int i = 1; i < argc; ++i) pictures += std::string(i > 1 ? ", " : "") + argv[i];
    std::printf("# The text libraries and the font files that drew %s.\n%s", pictures.c_str(),
                inkview_test::font_stamp().c_str());
    return 0;
}
