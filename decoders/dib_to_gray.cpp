// Placeholder until the module lands.
#include "graydecoders.h"
extern "C" ibitmap *dib_to_gray(const char *) { return nullptr; }
extern "C" const int32_t BFH_SIZE = 14, BIH_WIN4SIZE = 40, BIH_WIN5SIZE = 57, BIH_OS21SIZE = 12, BIH_OS22SIZE = 64;
