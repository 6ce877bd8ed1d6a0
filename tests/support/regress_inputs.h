// The kept hostile inputs of a tests/regress folder and what the decoder
// must make of each, from the folder's expected.txt:
//     name.bmp 4x2        decoded, 4 x 2
//     other.bmp refused   null
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct RegressInput {
    std::filesystem::path path;
    bool refused = false;
    unsigned width = 0, height = 0;
};

// Every input of the folder with its outcome; throws std::runtime_error when
// expected.txt is missing, empty or malformed, names a file that is not
// there, or a file with the extension is not listed, so that a test over
// the folder cannot pass over nothing.
std::vector<RegressInput> regress_inputs(const std::filesystem::path &folder, const std::string &extension);

} // namespace fixtures
