/*
 * Resolves the corpus folder at each call, a non-empty environment variable before the compiled-in
 * path; filesystem errors count as absent.
 */
#include "corpus.h"

#include <cstdlib>

namespace corpus {

std::filesystem::path root()
{
    if (const char *env = std::getenv("BOOKINFO_CORPUS_DIR"); env && *env) return env;
    return BOOKINFO_CORPUS_DIR;
}

bool available(const std::string &subfolder)
{
    std::error_code error;
    return std::filesystem::is_directory(root() / subfolder, error);
}

} // namespace corpus
