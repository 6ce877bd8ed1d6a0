// The SVG rendering helper and the library's side of it. The library takes
// an answer only when it is whole, of the size asked for, followed by
// nothing, from a helper that then exits with 0 before the deadline; a
// stand-in helper (programs/svg_render_stub.cpp) answers each of the ways
// that can go wrong, and says when it starts to hang, which is the event
// the tests' deadlines pass on: no test waits on the clock. A helper that
// is missing or does not start leaves SVG covers out, said once on
// standard error. The helper itself is also run directly, on calls that
// are not the library's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "hostile_covers.h"
#include "image_encoders.h"
#include "inkview_run.h"
#include "temp_folder.h"
#include "services/covers.h"
#include "services/deadline.h"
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

// A deadline that passes when the test says so: it holds the writing end
// of a pipe, and closing it passes the deadline.
class TestDeadline {
public:
    TestDeadline()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            reading_ = ends[0];
            writing_ = ends[1];
        }
    }
    ~TestDeadline()
    {
        ::close(reading_);
        pass();
    }
    TestDeadline(const TestDeadline &) = delete;
    TestDeadline &operator=(const TestDeadline &) = delete;

    services::Deadline deadline() const { return services::Deadline::on_event(reading_); }
    void pass()
    {
        if (writing_ >= 0) ::close(writing_);
        writing_ = -1;
    }

private:
    int reading_ = -1;
    int writing_ = -1;
};

// The stand-in helper in a folder of its own, as the only place the
// library looks, beside the "runs" file it writes a line to for each run
// and the FIFO "hung" it writes to when it starts to hang. Its deadline
// passes then, and only then.
class StandIn {
public:
    StandIn() : folder_("svg-stand-in")
    {
        std::filesystem::create_symlink(INKVIEW_SVG_STUB, program());
        fixtures::write_file(folder_.path() / "runs", "");
        fifo_made_ = ::mkfifo((folder_.path() / "hung").c_str(), 0600) == 0;
        services::look_for_svg_renderer_in({program()});
        services::look_for_picture_decoder_in({program()});
    }
    ~StandIn()
    {
        ::close(hung_);
        services::look_for_svg_renderer_in({});
        services::look_for_picture_decoder_in({});
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    bool ready() const { return fifo_made_; }
    std::filesystem::path program() const { return folder_.path() / "inkview-svg-render"; }
    // A new deadline each time, valid until the next: the FIFO is opened
    // anew, without what an earlier run wrote into it.
    services::Deadline when_it_hangs()
    {
        ::close(hung_);
        hung_ = ::open((folder_.path() / "hung").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return services::Deadline::on_event(hung_);
    }
    std::size_t runs() const
    {
        const std::string log = fixtures::read_file(folder_.path() / "runs");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

private:
    fixtures::TempFolder folder_;
    bool fifo_made_ = false;
    int hung_ = -1;
};

// No child of the test is left, running or unreaped.
bool no_child_left() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(Deadline, PassesOnTheClockOrOnAnEvent)
{
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1); // ready[0] is readable
    EXPECT_TRUE(services::Deadline(std::chrono::hours(1)).wait(ready[0], POLLIN));
    EXPECT_FALSE(services::Deadline(std::chrono::hours(1)).passed());
    EXPECT_TRUE(services::Deadline(std::chrono::seconds(0)).passed());
    EXPECT_FALSE(services::Deadline(std::chrono::seconds(0)).wait(ready[0], POLLIN)) << "passed first";
    TestDeadline event;
    EXPECT_FALSE(event.deadline().passed());
    EXPECT_TRUE(event.deadline().wait(ready[0], POLLIN));
    event.pass();
    EXPECT_TRUE(event.deadline().passed());
    EXPECT_FALSE(event.deadline().wait(ready[0], POLLIN)) << "passed first";
    EXPECT_FALSE(event.deadline().pause(std::chrono::hours(1))) << "a pause ends when the deadline passes";
    EXPECT_TRUE(services::Deadline(std::chrono::hours(1)).pause(std::chrono::milliseconds(0)));
    EXPECT_FALSE(services::Deadline(std::chrono::seconds(0)).pause(std::chrono::hours(1)));
    ::close(ready[0]);
    ::close(ready[1]);
}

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

// A program that ignores SIGCHLD (its children reaped by the kernel) or
// blocks it, or leaves a descriptor open without close-on-exec, still
// gets its cover, and its signals as they were; the helper sees none of it.
TEST(SvgRenderer, TheCallersSignalsAndDescriptorsDoNotReachTheHelper)
{
    const RendererPlaces places({INKVIEW_SVG_STUB});
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGCHLD, SIG_IGN);
        sigset_t child_signal;
        sigemptyset(&child_signal);
        sigaddset(&child_signal, SIGCHLD);
        sigprocmask(SIG_BLOCK, &child_signal, nullptr);
        const int left_open = ::open("/dev/null", O_RDONLY);
        const auto image = services::decode_svg(bytes_of(stub_document("limits")), 120, 160);
        struct sigaction after {};
        sigaction(SIGCHLD, nullptr, &after);
        sigset_t mask_after;
        sigprocmask(SIG_SETMASK, nullptr, &mask_after);
        _exit(left_open >= 0 && image && after.sa_handler == SIG_IGN && sigismember(&mask_after, SIGCHLD) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Where the kernel has no close_range (before Linux 5.11) the helper's
// descriptors are closed one by one, and where it has no pidfd_open
// (before 5.3) the helper's end is asked for in steps; and no memory file
// carries the document. A seccomp filter makes the calls fail as such a
// kernel does.
#if defined(__x86_64__)
constexpr std::uint32_t this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t this_architecture = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t this_architecture = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr std::uint32_t this_architecture = AUDIT_ARCH_I386;
#else
constexpr std::uint32_t this_architecture = 0;
#endif

// In this process and its children, the calls fail with ENOSYS. False
// when the system takes no filter (qemu's user emulation takes none, or
// applies it to its own calls).
bool without_system_calls(std::initializer_list<long> calls)
{
    if (this_architecture == 0) return false;
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return false;
    for (const long call : calls)
        if (::syscall(call, -1, 0, 0) >= 0 || errno != ENOSYS) return false;
    return true;
}

TEST(SvgRenderer, NeitherCloseRangeNorPidfdsNorMemoryFilesAreNeeded)
{
    const RendererPlaces places({INKVIEW_SVG_STUB});
    const pid_t child = fork();
    if (child == 0) {
        if (!without_system_calls({SYS_close_range, SYS_memfd_create, SYS_pidfd_open})) _exit(77);
        const int left_open = ::open("/dev/null", O_RDONLY);
        const auto image = services::decode_svg(bytes_of(stub_document("limits")), 120, 160);
        _exit(left_open >= 0 && image ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this system takes no seccomp filter";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no cover";
}

TEST(SvgRenderer, NoCoverFromAHelperThatDoesNotAnswerInFull)
{
    StandIn stand_in;
    ASSERT_TRUE(stand_in.ready());
    const struct {
        const char *what;
        std::string reason;
    } rows[] = {
        {"dies", "the SVG helper was stopped by signal 9 (" + std::string(strsignal(SIGKILL)) + ")"},
        {"short", "the SVG helper's answer is not whole"},
        {"long", "the SVG helper answered more than a picture"},
        {"larger", "the SVG helper answered a picture larger than the box"},
        {"fails", "no picture that can be decoded"}, // its status says so
        // Killed at the deadline, which passes when they start to hang.
        {"silent", "not rendered within the cover lookup's time"},
        {"closes", "not rendered within the cover lookup's time"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        testing::internal::CaptureStderr();
        const auto image =
            services::render_svg_cover(bytes_of(stub_document(row.what)), {120, 160}, stand_in.when_it_hangs(), {});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a failed rendering is not an installation's fault";
        ASSERT_FALSE(image);
        EXPECT_EQ(image.reason(), row.reason);
        EXPECT_TRUE(no_child_left());
    }
    EXPECT_EQ(stand_in.runs(), std::size(rows));
}

// The check of what a document may refer to runs in the helper, under its
// limits: the library hands over what the scan of every XML document lets
// through, and the helper refuses it.
TEST(SvgRenderer, TheDocumentCheckRunsInTheHelper)
{
    const std::string embedded =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="160"><!-- stub:echo -->)~"
        R"~(<image width="8" height="8" href="d&#9;ata:image/png;base64,AAAA"/></svg>)~";
    {
        const RendererPlaces places({INKVIEW_SVG_STUB});
        EXPECT_TRUE(services::decode_svg(bytes_of(embedded), 120, 160)) << "judged before the helper";
    }
    inkview_test::RunRequest request(INKVIEW_SVG_RENDER, {"120", "160"});
    request.input = embedded;
    const auto run = inkview_test::run_program(request);
    EXPECT_EQ(run.status, services::svg_not_rendered);
    EXPECT_EQ(run.output, "");
}

// One deadline bounds the whole lookup: a helper that hangs on the first
// of eight candidates, SVG or raster, is killed when it passes, and no
// other helper starts; a lookup whose deadline has passed starts none.
// Raster pictures go to the picture helper, here the same stand-in (a GIF
// signature ahead of its instruction).
TEST(CoverLookup, OneDeadlineForAllCandidates)
{
    const struct {
        const char *name;
        const char *extension;
        const char *signature;
        const char *what;
        bool passed_before;
        std::size_t runs;
        const char *reason_ends;
    } rows[] = {
        {"each helper fails", "svg", "", "fails", false, 8, "\"OEBPS/cover-7.svg\": no picture that can be decoded"},
        {"the first helper hangs", "svg", "", "silent", false, 1,
         "\"OEBPS/cover-0.svg\": not rendered within the cover lookup's time; "
         "the cover lookup's time is over: 7 more candidates not tried"},
        {"no time left", "svg", "", "fails", true, 0, "the cover lookup's time is over: 8 more candidates not tried"},
        {"each picture helper fails", "gif", "GIF89a", "fails", false, 8,
         "\"OEBPS/cover-7.gif\": no picture that can be decoded"},
        {"the first picture helper hangs", "gif", "GIF89a", "silent", false, 1,
         "\"OEBPS/cover-0.gif\": not decoded within the cover lookup's time; "
         "the cover lookup's time is over: 7 more candidates not tried"},
        {"no time left for pictures", "gif", "GIF89a", "fails", true, 0,
         "the cover lookup's time is over: 8 more candidates not tried"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string manifest;
        std::vector<fixtures::ZipEntry> pictures;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "cover-" + std::to_string(i) + "." + row.extension;
            manifest += "<item id=\"c" + std::to_string(i) + "\" href=\"" + name + "\" media-type=\"image/x\"/>";
            pictures.push_back({"OEBPS/" + name, row.signature + stub_document(row.what)});
        }
        const auto book = fixtures::write_epub(std::string("lookup-") + row.extension + "-" + row.what + ".epub",
                                               fixtures::package_document("", manifest), "OEBPS/content.opf", pictures);
        const auto archive = services::open_archive(book.c_str());
        ASSERT_TRUE(archive);
        StandIn stand_in;
        ASSERT_TRUE(stand_in.ready());
        TestDeadline passed;
        passed.pass();
        const auto cover = services::find_cover(archive->get(), {120, 160},
                                                row.passed_before ? passed.deadline() : stand_in.when_it_hangs(), {});
        ASSERT_FALSE(cover);
        EXPECT_TRUE(cover.reason().ends_with(row.reason_ends)) << cover.reason();
        EXPECT_EQ(stand_in.runs(), row.runs);
        EXPECT_TRUE(no_child_left());
    }
}

TEST(SvgRenderer, AMissingOrBrokenHelperIsSaidOnceAndGivesNoCover)
{
    const fixtures::TempFolder folder("svg-renderer");
    const std::filesystem::path missing_first = folder.path() / "lib" / "inkview-svg-render";
    const std::filesystem::path missing_second = folder.path() / "build" / "inkview-svg-render";
    const std::filesystem::path not_executable = folder.path() / "not-executable";
    fixtures::write_file(not_executable, "#!/bin/sh\n");
    std::filesystem::permissions(not_executable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::filesystem::path not_a_program = folder.path() / "not-a-program";
    fixtures::write_file(not_a_program, std::string(64, 'x'));
    std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
    struct Row {
        const char *name;
        std::vector<std::filesystem::path> places;
        std::string line;
        std::string reason;
    };
    const Row rows[] = {
        {"missing",
         {missing_first, missing_second},
         "inkview: SVG covers need the helper inkview-svg-render, which is not in any of: " + missing_first.string() +
             ", " + missing_second.string() + "\n",
         "the SVG helper inkview-svg-render is missing"},
        {"not executable",
         {missing_first, not_executable},
         "inkview: SVG covers need the helper inkview-svg-render, which does not start: " + not_executable.string() +
             ": " + std::strerror(EACCES) + "\n",
         "the SVG helper does not start: " + std::string(std::strerror(EACCES))},
        {"not a program",
         {not_a_program},
         "inkview: SVG covers need the helper inkview-svg-render, which does not start: " + not_a_program.string() +
             ": " + std::strerror(ENOEXEC) + "\n",
         "the SVG helper does not start: " + std::string(std::strerror(ENOEXEC))},
    };
    const std::string document = stub_document("echo");
    const TestDeadline never;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RendererPlaces places(row.places);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(services::decode_svg(bytes_of(document), 120, 160));
        const auto again = services::render_svg_cover(bytes_of(document), {120, 160}, never.deadline(), {});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.reason(), row.reason) << "each cover says why";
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
        EXPECT_EQ(static_cast<std::uint8_t>(run.output[8]), 0);        // the black half
        EXPECT_EQ(static_cast<std::uint8_t>(run.output[8 + 79]), 255); // the white ground
    }
}

// The picture helper run by hand: a picture decoded as the library would,
// the decoder's reason in place of one it refuses, and its exit statuses.
TEST(PictureHelper, AnswersAPictureOrWhyThereIsNone)
{
    fixtures::PngPicture picture;
    picture.width = 16;
    picture.height = 8;
    for (int i = 0; i < 16 * 8; ++i) picture.rows.push_back(i % 2 ? 255 : 0);
    const std::string png = fixtures::encode_png(picture);
    const std::vector<std::uint8_t> huge = hostile::gif_huge_frames(1);
    const std::string reason = "GIF: over the pixel budget";
    std::string refused(8, '\0');
    const std::uint32_t failure_header[2] = {0, static_cast<std::uint32_t>(reason.size())};
    std::memcpy(refused.data(), failure_header, sizeof failure_header);
    refused += reason;
    struct Row {
        const char *name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string output; // after the header, for a picture: its first pixels
    };
    const Row rows[] = {
        {"a PNG", {"120", "160"}, png, 0, std::string("\x00\xFF\x00\xFF", 4)},
        {"a GIF over the budget",
         {"120", "160"},
         std::string(huge.begin(), huge.end()),
         services::svg_not_rendered,
         refused},
        {"an SVG document", {"120", "160"}, stub_document("echo"), services::svg_not_rendered, ""},
        {"no picture", {"120", "160"}, "", services::svg_not_rendered, ""},
        {"no box", {}, png, services::svg_bad_call, ""},
        {"a side that is not a number", {"120", "x"}, png, services::svg_bad_call, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        inkview_test::RunRequest request(INKVIEW_PICTURE_DECODE, row.arguments);
        request.input = row.input;
        const auto run = inkview_test::run_program(request);
        EXPECT_EQ(run.status, row.status) << run.errors;
        EXPECT_EQ(run.errors, "");
        if (row.status != 0) {
            EXPECT_EQ(run.output, row.output);
            continue;
        }
        ASSERT_EQ(run.output.size(), 8u + 16 * 8);
        std::uint32_t header[2];
        std::memcpy(header, run.output.data(), sizeof header);
        EXPECT_EQ(header[0], 16u);
        EXPECT_EQ(header[1], 8u);
        EXPECT_EQ(run.output.substr(8, row.output.size()), row.output);
    }
}

// Nothing of the whole process is held while a helper runs (no SIGCHLD
// action, no lock): threads decode their covers at once, each through a
// helper of its own, and each gets its own picture back.
TEST(PictureHelper, ThreadsDecodeTheirCoversAtOnce)
{
    constexpr int threads = 4;
    std::vector<std::string> pictures;
    for (int i = 0; i < threads; ++i) {
        fixtures::PngPicture picture;
        picture.width = 8 + i;
        picture.height = 8;
        for (int p = 0; p < picture.width * 8; ++p) picture.rows.push_back(p % 2 ? 255 : static_cast<std::uint8_t>(i));
        pictures.push_back(fixtures::encode_png(picture));
    }
    const TestDeadline never;
    std::vector<std::size_t> widths(threads, 0);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            const auto image = services::decode_cover_picture(bytes_of(pictures[static_cast<std::size_t>(i)]),
                                                              {120, 160}, never.deadline(), {});
            if (image && image->pixels[0] == i) widths[static_cast<std::size_t>(i)] = image->width;
        });
    for (std::thread &each : running) each.join();
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(widths[static_cast<std::size_t>(i)], static_cast<std::size_t>(8 + i)) << "thread " << i;
    EXPECT_TRUE(no_child_left());
}

// The picture helper is started as the SVG helper is: the box, the whole
// picture, no environment, the limits on its time, memory and core files,
// no descriptor of the caller's (the stand-in checks, behind a GIF
// signature).
TEST(PictureHelper, StartedWithTheLimitsAndNothingElse)
{
    services::look_for_picture_decoder_in({INKVIEW_SVG_STUB});
    const TestDeadline never;
    for (const char *what : {"echo", "environment", "limits"}) {
        SCOPED_TRACE(what);
        const std::string picture = "GIF89a" + stub_document(what);
        const auto image = services::decode_cover_picture(bytes_of(picture), {120, 160}, never.deadline(), {});
        ASSERT_TRUE(image) << image.reason();
        EXPECT_EQ(image->width, 120u);
        EXPECT_EQ(std::string(image->pixels.begin(), image->pixels.begin() + 6), "GIF89a");
    }
    services::look_for_picture_decoder_in({});
}

} // namespace
