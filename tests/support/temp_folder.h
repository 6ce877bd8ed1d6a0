// Temporary folders for the tests: made under the system's temporary folder
// with a unique name, and removed with everything in them.
#pragma once

#include <filesystem>
#include <string_view>

namespace fixtures {

// A new empty folder named prefix-XXXXXX; throws std::runtime_error when
// it cannot be made. The caller removes it.
std::filesystem::path make_temp_folder(std::string_view prefix);

// A folder that lives as long as this object.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix) : path_(make_temp_folder(prefix)) {}
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace fixtures
