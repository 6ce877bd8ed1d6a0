// Points the simulated device at a fresh configuration for a test.
#pragma once

#include <filesystem>
#include <string>

#include "device/device.h"
#include "epub_builder.h"
#include "services/config.h"

namespace config_fixture {

// Writes text as the configuration in a folder of its own under the test
// process's temporary folder, and makes the device read it as a new run would.
inline std::filesystem::path use_config(const std::string &folder, const std::string &text)
{
    auto path = fixtures::temp_dir() / folder / "config";
    fixtures::write_file(path, text);
    inkview::services::use_config_file(inkview::device().services(), path);
    return path;
}

} // namespace config_fixture
