// The simulated device's configuration file: where it lies, how it reads.
//
//     # comment
//     language = fr
//     filetype.epub = Reader,Other Reader
//     app.Reader = some-viewer --open %f
//
// Keys and values are trimmed of spaces and tabs; everything after the first
// "=" is the value, "#" included, so that commands keep their text.
//
// Only a regular file is read, and only its first MiB: a configuration
// that is a directory, a device or a pipe is said to be unusable on
// standard error and read as empty, and one that is larger is read as its
// first MiB, the cut line left out (said too).
#include "services/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/owners.h"
#include "support/quoting.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

void parse_line(std::string_view line, InkConfig &config)
{
    line = trim_blanks(line); // a line holds no newline
    if (line.empty() || line.front() == '#') return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = trim_blanks(line.substr(0, equals));
    if (key.empty()) return;
    config.values.insert_or_assign(std::string(key), std::string(trim_blanks(line.substr(equals + 1))));
}

// Reads up to limit + 1 bytes: one more than kept tells a cut file.
std::string read_up_to(int fd, std::size_t limit)
{
    std::string text(limit + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    return text;
}

} // namespace

ConfigText read_config_text(const std::string &path)
{
    ConfigText read;
    auto note = [&](std::string why) { read.reason = std::move(why); };
    // Non-blocking, so that opening a pipe with no writer does not wait;
    // a regular file reads the same either way.
    const owned::Fd fd{owned::Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
    if (!fd) {
        // Missing: no configuration, which is no fault. Unreadable: said
        // only in the trace.
        if (errno != ENOENT)
            note("the configuration " + path + " cannot be opened: " + std::strerror(errno) + "; it is read as empty");
        return read;
    }
    struct stat status {};
    if (::fstat(fd.get().get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        note("the configuration " + path + " is not a regular file; it is read as empty");
        std::fprintf(stderr, "inkview: the configuration %s is not a regular file; it is read as empty\n",
                     path.c_str());
        return read;
    }
    std::string &text = read.text;
    text = read_up_to(fd.get().get(), config_size_limit);
    if (text.size() > config_size_limit) {
        note("the configuration " + path + " is larger than 1 MiB; only its first MiB is read");
        std::fprintf(stderr, "inkview: the configuration %s is larger than 1 MiB; only its first MiB is read\n",
                     path.c_str());
        text.resize(config_size_limit);
        const std::size_t last_line_end = text.rfind('\n');
        text.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1); // no half line
    }
    return read;
}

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

LoadedConfig load_config(const std::string &path)
{
    ConfigText read = read_config_text(path);
    return {parse_config(read.text), std::move(read.reason)};
}

std::string config_path(const ServiceState &kept) { return kept.config_path; }

std::string state_path(const ServiceState &kept)
{
    const std::string config = config_path(kept);
    return config.empty() ? std::string() : config + ".state";
}

InkConfig *reload_global_config(ServiceState &kept)
{
    auto &configs = kept.configs;
    const std::string path = config_path(kept);
    LoadedConfig loaded = path.empty() ? LoadedConfig{} : load_config(path);
    kept.config_reason = std::move(loaded.reason);
    configs.push_back(loaded.config ? std::move(loaded.config) : std::make_unique<InkConfig>());
    return configs.back().get();
}

InkConfig *use_config_file(ServiceState &kept, const std::string &path)
{
    kept.config_path = path;
    return reload_global_config(kept);
}

InkConfig *global_config(ServiceState &kept)
{
    if (kept.configs.empty()) reload_global_config(kept);
    return kept.configs.back().get();
}

const std::string &global_config_reason(const ServiceState &kept) { return kept.config_reason; }

Result<const char *> read_string(InkConfig *config, const char *key, const char *deflt)
{
    if (config && key)
        if (const auto found = config->values.find(std::string_view(key)); found != config->values.end())
            return found->second.c_str();
    if (deflt) return deflt;
    if (!config) return Failure{"no configuration"};
    if (!key) return Failure{"no key"};
    return Failure{"no " + quoted(key) + " in the configuration, and no default"};
}

} // namespace inkview::services
