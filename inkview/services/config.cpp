// The simulated device's configuration file: where it lies, how it reads.
//
//     # comment
//     language = fr
//     filetype.epub = Reader,Other Reader
//     app.Reader = some-viewer --open %f
//
// Keys and values are trimmed of spaces and tabs; everything after the first
// "=" is the value, "#" included, so that commands keep their text.
#include "services/config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace inkview::services {
namespace {

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void parse_line(std::string_view line, InkConfig &config)
{
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty()) return;
    config.values.insert_or_assign(std::string(key), std::string(trim(line.substr(equals + 1))));
}

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder()
{
    if (std::string home = env("HOME"); !home.empty()) return home;
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Every configuration read so far; the last one is the current one. Older
// ones are kept because callers may still hold their value pointers.
std::vector<std::unique_ptr<InkConfig>> &loaded_configs()
{
    static std::vector<std::unique_ptr<InkConfig>> configs;
    return configs;
}

} // namespace

std::unique_ptr<InkConfig> parse_config(const std::string &text)
{
    auto config = std::make_unique<InkConfig>();
    std::string_view rest(text);
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3); // UTF-8 byte order mark
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        parse_line(rest.substr(0, end), *config);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return config;
}

std::unique_ptr<InkConfig> load_config(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::make_unique<InkConfig>();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_config(text);
}

std::string config_path()
{
    if (std::string path = env("INKVIEW_CONFIG"); !path.empty()) return path;
    // XDG asks that a relative XDG_CONFIG_HOME be ignored.
    if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
        return xdg + "/inkview/config";
    const std::string home = home_folder();
    return (home.empty() ? std::string(".") : home) + "/.config/inkview/config";
}

std::string state_path()
{
    return config_path() + ".state";
}

InkConfig *reload_global_config()
{
    auto &configs = loaded_configs();
    configs.push_back(load_config(config_path()));
    return configs.back().get();
}

InkConfig *global_config()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (loaded_configs().empty()) reload_global_config();
    });
    return loaded_configs().back().get();
}

const char *read_string(InkConfig *config, const char *key, const char *deflt)
{
    if (!config || !key) return deflt;
    const auto found = config->values.find(std::string_view(key));
    return found == config->values.end() ? deflt : found->second.c_str();
}

} // namespace inkview::services
