// Start-up of bookinfo on the host device library, headless: the sample
// book shown once and the program ended at the end of its (empty) input,
// timed over ROUNDS runs against the floor of starting /bin/true the same
// way, and the shared libraries the run loads (from the dynamic loader's
// own report, so that libraries opened with dlopen count too), with those
// of the SVG renderer's and the window's stacks by name; then the same
// start-up on the largest screen the page is drawn for, 1404 x 1872, whose
// cost should stay within 1.5 times the 600 x 800 one.
// Usage: startup_bench BOOKINFO BOOK [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "quiet_run.h"

extern char **environ;

namespace {

// The test machine's environment without INKVIEW_ variables, plus extra.
std::vector<std::string> environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "INKVIEW_", 8) != 0 && std::strncmp(*entry, "LD_DEBUG", 8) != 0)
            variables.emplace_back(*entry);
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
}

// Median milliseconds of rounds runs.
double median_ms(const std::vector<std::string> &argv, const std::vector<std::string> &variables, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench::run_quietly(argv, variables)) {
            std::fprintf(stderr, "startup_bench: %s failed\n", argv[0].c_str());
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The shared objects that the loader initialises during one run.
std::set<std::string> loaded_libraries(const std::vector<std::string> &argv, std::vector<std::string> variables)
{
    char folder[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string prefix = std::string(folder) + "/ld";
    variables.push_back("LD_DEBUG=libs");
    variables.push_back("LD_DEBUG_OUTPUT=" + prefix);
    bench::run_quietly(argv, variables);
    std::set<std::string> libraries;
    // The loader writes <prefix>.<pid>, one file a process.
    std::vector<std::filesystem::path> written;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) written.push_back(entry.path());
    for (const std::filesystem::path &file : written) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("calling init: ");
            if (at != std::string::npos) libraries.insert(line.substr(at + 14));
        }
    }
    std::filesystem::remove_all(folder);
    return libraries;
}

// The libraries whose file names start with one of the parts.
std::vector<std::string> stack_members(const std::set<std::string> &libraries, const std::vector<std::string> &parts)
{
    std::vector<std::string> members;
    for (const std::string &library : libraries) {
        const std::string name = std::filesystem::path(library).filename().string();
        for (const std::string &part : parts)
            if (name.rfind(part, 0) == 0) {
                members.push_back(name);
                break;
            }
    }
    return members;
}

std::string listed(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? ": " : ", ") + name;
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench BOOKINFO BOOK [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 40;
    const std::vector<std::string> variables = environment({"INKVIEW_CONFIG=/nonexistent/inkview/config"});
    const std::vector<std::string> bookinfo = {argv[1], argv[2]};
    const std::vector<std::string> floor = {"/bin/true"};

    const std::set<std::string> libraries = loaded_libraries(bookinfo, variables);
    // The SVG renderer's stack (librsvg and what it brings; GLib itself
    // comes with HarfBuzz) and the window's (SDL and what it brings).
    const std::vector<std::string> svg_stack = stack_members(
        libraries, {"librsvg", "libcairo", "libpango", "libgobject", "libgio", "libgdk_pixbuf", "libX", "libxcb"});
    const std::vector<std::string> window_stack =
        stack_members(libraries, {"libSDL2", "libwayland", "libasound", "libpulse", "libdbus"});
    const double ours = median_ms(bookinfo, variables, rounds);
    const double base = median_ms(floor, variables, rounds);
    std::printf("bookinfo headless on %s, median of %d runs\n", argv[2], rounds);
    std::printf("  shared libraries loaded      %zu\n", libraries.size());
    std::printf("    SVG stack (librsvg, cairo, pango, GObject, GIO, gdk-pixbuf, X11, xcb): %zu%s\n", svg_stack.size(),
                listed(svg_stack).c_str());
    std::printf("    window stack (SDL, Wayland, sound, D-Bus): %zu%s\n", window_stack.size(),
                listed(window_stack).c_str());
    std::printf("  bookinfo                     %8.2f ms\n", ours);
    std::printf("  floor: /bin/true             %8.2f ms\n", base);
    std::printf("  bookinfo / floor             %8.1f\n", ours / base);
    // The runs above and these alternate screen by screen, so that both
    // see the machine in the same state.
    std::vector<std::string> small = variables, large = variables;
    small.push_back("INKVIEW_SCREEN=600x800");
    large.push_back("INKVIEW_SCREEN=1404x1872");
    double at_small = 0, at_large = 0;
    constexpr int turns = 4;
    for (int turn = 0; turn < turns; ++turn) {
        at_small += median_ms(bookinfo, small, rounds) / turns;
        at_large += median_ms(bookinfo, large, rounds) / turns;
    }
    std::printf("  bookinfo at 600 x 800        %8.2f ms\n", at_small);
    std::printf("  bookinfo at 1404 x 1872      %8.2f ms\n", at_large);
    std::printf("  1404 x 1872 / 600 x 800      %8.2f\n", at_large / at_small);
    return 0;
}
