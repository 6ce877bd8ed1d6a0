/*
 * Pairs a folder's manifest with its contents and yields one record per listed file. Each line
 * that is neither blank nor a comment is parsed, and its file must exist before the record is
 * kept. The names collected on the way are then held against a scan of the folder, which catches
 * files nobody listed.
 */
#include "regress_inputs.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fixtures {

std::vector<RegressInput> regress_inputs(const std::filesystem::path &folder, const std::string &extension)
{
    const std::filesystem::path manifest = folder / "expected.txt";
    std::ifstream in(manifest);
    if (!in) throw std::runtime_error("cannot read " + manifest.string());
    std::vector<RegressInput> inputs;
    std::set<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, outcome;
        words >> name >> outcome;
        RegressInput input;
        input.path = folder / name;
        // Catches a character after the height: "4x2" converts two fields and passes, "4x2z"
        // converts three and "4" only one, so both throw.
        char by = 0;
        if (outcome == "refused") {
            input.refused = true;
        } else if (std::sscanf(outcome.c_str(), "%ux%u%c", &input.width, &input.height, &by) != 2) {
            throw std::runtime_error(manifest.string() + ": bad line \"" + line + "\"");
        }
        if (!std::filesystem::is_regular_file(input.path))
            throw std::runtime_error(manifest.string() + " names " + name + ", which is not there");
        listed.insert(name);
        inputs.push_back(input);
    }
    if (inputs.empty()) throw std::runtime_error(manifest.string() + " lists no input");
    // Has to follow the whole manifest, as any line may name the file; subfolders are not entered.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension && !listed.count(entry.path().filename().string()))
            throw std::runtime_error(entry.path().string() + " has no line in " + manifest.string());
    return inputs;
}

} // namespace fixtures
