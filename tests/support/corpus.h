// Where the shared corpus lies, and a uniform skip when it is absent.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corpus {

// ../shared/corpus beside the checkout (or BOOKINFO_CORPUS_DIR).
std::filesystem::path root();

// True when the corpus (or the named subfolder) is present.
bool available(const std::string &subfolder = "");

} // namespace corpus

// Skips the test, saying clearly why, when the corpus subfolder is absent.
#define REQUIRE_CORPUS(subfolder)                                                                                      \
    do {                                                                                                               \
        if (!corpus::available(subfolder))                                                                             \
            GTEST_SKIP() << "SKIPPED: shared corpus not found at " << corpus::root() / (subfolder);                    \
    } while (0)
