// The SVG rendering helper and the library's side of it. The library takes
// an answer only when it is whole, of the size asked for, followed by
// nothing, from a helper that then exits with 0 before the deadline; a
// stand-in helper (programs/svg_render_stub.cpp) answers each of the ways
// that can go wrong. A helper that is missing or does not start leaves SVG
// covers out, said once on standard error. The helper itself is also run
// directly, on calls that are not the library's.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "inkview_run.h"
#include "temp_folder.h"
#include "services/pictures/images.h"
#include "services/pictures/svg_render.h"

namespace {

namespace services = inkview::services;

std::span<const std::uint8_t> bytes_of(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// A document that the library's check lets through, with the stand-in's
// instruction in it.
std::string stub_document(const std::string &what)
{
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="160"><!-- stub:)~" + what +
           R"~( --><rect width="60" height="160"/></svg>)~";
}

// Points the library at the given helper places for one test.
class RendererPlaces {
public:
    explicit RendererPlaces(std::vector<std::filesystem::path> places)
    {
        services::look_for_svg_renderer_in(std::move(places));
    }
    ~RendererPlaces() { services::look_for_svg_renderer_in({}); }
    RendererPlaces(const RendererPlaces &) = delete;
    RendererPlaces &operator=(const RendererPlaces &) = delete;
};

TEST(SvgRenderer, TheBoxAndTheWholeDocumentReachTheHelper)
{
    const RendererPlaces places({INKVIEW_SVG_STUB});
    for (const char *what : {"echo", "environment", "limits"}) {
        SCOPED_TRACE(what);
        const std::string document = stub_document(what);
        const auto image = services::decode_svg(bytes_of(document), 120, 160);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 120u);
        ASSERT_EQ(image->height, 160u);
        ASSERT_EQ(image->pixels.size(), 120u * 160u);
        std::string expected;
        while (expected.size() < image->pixels.size()) expected += document;
        expected.resize(image->pixels.size());
        EXPECT_EQ(std::string(image->pixels.begin(), image->pixels.end()), expected);
    }
}

// A program that ignores SIGCHLD, or leaves a descriptor open without
// close-on-exec, still gets its cover; the helper sees neither.
TEST(SvgRenderer, TheCallersSignalsAndDescriptorsDoNotReachTheHelper)
{
    const RendererPlaces places({INKVIEW_SVG_STUB});
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGCHLD, SIG_IGN);
        const int left_open = ::open("/dev/null", O_RDONLY);
        const auto image = services::decode_svg(bytes_of(stub_document("limits")), 120, 160);
        struct sigaction after {};
        sigaction(SIGCHLD, nullptr, &after);
        _exit(left_open >= 0 && image && after.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SvgRenderer, NoCoverFromAHelperThatDoesNotAnswerInFull)
{
    // Ending at the deadline (4 s) takes its time: "silent" and "closes".
    const RendererPlaces places({INKVIEW_SVG_STUB});
    for (const char *what : {"dies", "short", "long", "larger", "fails", "silent", "closes"}) {
        SCOPED_TRACE(what);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(services::decode_svg(bytes_of(stub_document(what)), 120, 160));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a failed rendering is not an installation's fault";
    }
}

TEST(SvgRenderer, AMissingOrBrokenHelperIsSaidOnceAndGivesNoCover)
{
    const fixtures::TempFolder folder("svg-renderer");
    const std::filesystem::path missing_first = folder.path() / "lib" / "inkview-svg-render";
    const std::filesystem::path missing_second = folder.path() / "build" / "inkview-svg-render";
    const std::filesystem::path not_executable = folder.path() / "not-executable";
    fixtures::write_file(not_executable, "#!/bin/sh\n");
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::filesystem::path not_a_program = folder.path() / "not-a-program";
    fixtures::write_file(not_a_program, std::string(64, 'x'));
    std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
    struct Row {
        const char *name;
        std::vector<std::filesystem::path> places;
        std::string line;
    };
    const Row rows[] = {
        {"missing", {missing_first, missing_second},
         "inkview: SVG covers need the helper inkview-svg-render, which is not in any of: " + missing_first.string() +
             ", " + missing_second.string() + "\n"},
        {"not executable", {missing_first, not_executable},
         "inkview: SVG covers need the helper inkview-svg-render, which does not start: " + not_executable.string() +
             ": " + std::strerror(EACCES) + "\n"},
        {"not a program", {not_a_program},
         "inkview: SVG covers need the helper inkview-svg-render, which does not start: " + not_a_program.string() +
             ": " + std::strerror(ENOEXEC) + "\n"},
    };
    const std::string document = stub_document("echo");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RendererPlaces places(row.places);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(services::decode_svg(bytes_of(document), 120, 160));
        EXPECT_FALSE(services::decode_svg(bytes_of(document), 120, 160));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
    }
}

TEST(SvgRenderer, TheFirstPlaceThatHasTheHelperIsUsed)
{
    const fixtures::TempFolder folder("svg-renderer");
    const RendererPlaces places({folder.path() / "inkview-svg-render", INKVIEW_SVG_STUB, INKVIEW_SVG_RENDER});
    testing::internal::CaptureStderr();
    const auto image = services::decode_svg(bytes_of(stub_document("echo")), 120, 160);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[0], '<') << "the stand-in's answer, not the renderer's";
}

// The helper run by hand: what it takes as its arguments and input, and
// its exit statuses.
TEST(SvgRenderer, TheHelperAnswersOnlyTheLibrarysCall)
{
    const std::string halves = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 200">
        <rect width="50" height="200"/></svg>)~";
    struct Row {
        const char *name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::size_t output_size;
    };
    const Row rows[] = {
        {"a drawing in the box", {"120", "160"}, halves, 0, 8 + 80 * 160},
        {"not SVG", {"120", "160"}, "GIF89a", services::svg_not_rendered, 0},
        {"no document", {"120", "160"}, "", services::svg_not_rendered, 0},
        {"no box", {}, halves, services::svg_bad_call, 0},
        {"one side", {"120"}, halves, services::svg_bad_call, 0},
        {"a side of 0", {"0", "160"}, halves, services::svg_bad_call, 0},
        {"a side that is not a number", {"120", "160px"}, halves, services::svg_bad_call, 0},
        {"a negative side", {"-120", "160"}, halves, services::svg_bad_call, 0},
        {"a side past the largest picture", {"67108865", "1"}, halves, services::svg_bad_call, 0},
        {"three arguments", {"120", "160", "2"}, halves, services::svg_bad_call, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        inkview_test::RunRequest request(INKVIEW_SVG_RENDER, row.arguments);
        request.input = row.input;
        const auto run = inkview_test::run_program(request);
        EXPECT_EQ(run.status, row.status) << run.errors;
        EXPECT_EQ(run.output.size(), row.output_size);
        EXPECT_EQ(run.errors, "");
        if (row.output_size < 8) continue;
        std::uint32_t header[2];
        std::memcpy(header, run.output.data(), sizeof header);
        EXPECT_EQ(header[0], 80u);
        EXPECT_EQ(header[1], 160u);
        EXPECT_EQ(static_cast<std::uint8_t>(run.output[8]), 0);          // the black half
        EXPECT_EQ(static_cast<std::uint8_t>(run.output[8 + 79]), 255);   // the white ground
    }
}

} // namespace
