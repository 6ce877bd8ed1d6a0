// The names of the decoders' statuses.
#include "graydecoders.h"

// Turns a status into a string literal, which lives for the whole program and must not be freed.
extern "C" const char *gray_status_name(gray_status status)
{
    switch (status) {
    case GRAY_DECODED: return "decoded";
    case GRAY_DECODED_IN_PART: return "decoded in part";
    case GRAY_NOT_THIS_FORMAT: return "not of this format";
    case GRAY_UNSUPPORTED: return "a form that is not supported";
    case GRAY_OVER_BUDGET: return "over the pixel budget";
    case GRAY_OUT_OF_MEMORY: return "out of memory";
    case GRAY_BAD_DATA: return "bad data";
    }
    // Kept outside the switch, without a default label, so compilers can warn about an enumerator
    // lacking a case.
    return "unknown status";
}
