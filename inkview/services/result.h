// The services answer with the library's Result (support/result.h).
// Internal to inkview.
#pragma once

#include "support/result.h"
