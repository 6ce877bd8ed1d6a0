// Running a program on the host device library as a child process, the way
// a user would: an event script in, the exit status, the output, the call
// trace and the final snapshot out. Also reading and writing gray PNGs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace inkview_test {

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

bool read_gray_png(const std::filesystem::path &path, GrayImage &image);
bool write_gray_png(const std::filesystem::path &path, const GrayImage &image);

struct RunRequest {
    RunRequest(std::string program_path, std::vector<std::string> program_arguments = {}, std::string events = {},
               bool pass_script = false, std::vector<std::pair<std::string, std::string>> variables = {})
        : program(std::move(program_path)), arguments(std::move(program_arguments)), script(std::move(events)),
          with_script(pass_script), environment(std::move(variables))
    {
    }
    std::string program;
    std::vector<std::string> arguments;
    std::string script;       // written to a file for INKVIEW_EVENTS; none when empty
    bool with_script = false; // pass the script even when empty
    std::vector<std::pair<std::string, std::string>> environment; // extra variables
    std::string input;                                            // standard input (empty: /dev/null)
};

struct RunResult {
    int status = -1;    // exit status; -1 when killed or it did not exit
    std::string output; // standard output
    std::string errors; // standard error
    std::vector<std::string> trace;
    std::filesystem::path folder;                              // where it ran; snapshot.png is the final snapshot
    std::shared_ptr<const std::filesystem::path> folder_owner; // removes the folder with the last copy
    bool snapshot_written = false;
    GrayImage snapshot;
};

// Runs the program in a fresh temporary folder, removed with the result, with
// INKVIEW_TRACE, INKVIEW_SNAPSHOT and (if any) INKVIEW_EVENTS set, the
// other INKVIEW_ variables of the test's own environment removed, and the
// request's variables in place of any of the same names. Kills it after 30
// seconds.
RunResult run_program(const RunRequest &request);

// The trace lines that start with prefix.
std::vector<std::string> lines_starting(const std::vector<std::string> &lines, const std::string &prefix);

} // namespace inkview_test
