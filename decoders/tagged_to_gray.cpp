// Placeholder until the module lands.
#include "graydecoders.h"
extern "C" ibitmap *tagged_to_gray(const char *) { return nullptr; }
