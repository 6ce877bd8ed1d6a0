// Placeholder until the module lands.
#include "graydecoders.h"
extern "C" ibitmap *lzw_to_gray(const char *) { return nullptr; }
