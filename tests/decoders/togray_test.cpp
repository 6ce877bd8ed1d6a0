// The togray tool as a user runs it: format detection by first bytes or
// --format, PGM and PNG output, exit statuses and one-line messages, the
// decoders' own messages passed through, and the pixel budget of
// --max-pixels, with the peak memory of a refused bomb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "graydecoders.h"
#include "gif_writer.h"
#include "png_reader.h"
#include "run_program.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The folder is made on the first call and the same path is returned afterwards. The process id in
// its name keeps two runs of this program at the same time out of each other's files.
fs::path scratch()
{
    static const fs::path folder = [] {
        fs::path path = fs::path(::testing::TempDir()) / ("togray_test_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// googletest calls TearDown once after the last test, so files stay in place for the whole run and
// no test needs to clear the folder itself.
struct ScratchCleaner : testing::Environment {
    void TearDown() override { fs::remove_all(scratch()); }
};
// The initialiser of this variable does the registering, before main starts the tests. googletest
// takes ownership of the object, so it must not be deleted here.
const auto *cleaner = testing::AddGlobalTestEnvironment(new ScratchCleaner);

// A file that can't be opened gives an empty result, not an error: a comparison with a non-empty
// expected picture then fails as it should.
Bytes read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 3x2: black, white, mid gray / red, mid gray, white.
Bytes small_gif()
{
    const Bytes colors = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0};
    gif::Image image;
    image.width = 3;
    image.height = 2;
    image.indexes = {0, 1, 2, 3, 2, 1};
    image.min_code_size = 2;
    return gif::file(3, 2, colors, 2, {image});
}
// One byte per pixel, row by row. Palette entry 2, (128, 128, 128), is expected as 91 and entry 3,
// (255, 0, 0), as 76, so tests that compare with this also pin the conversion to gray.
const Bytes small_gif_gray = {0, 255, 91, 76, 91, 255};

Bytes small_bmp()
{
    bmp_writer::BmpFile file;
    file.width = 2;
    file.height = 1;
    // Each value is one pixel with three equal channels: 0x64 is 100 and 0xC8 is 200, the gray
    // values the BmpDetected case expects.
    file.pixel_data = bmp_writer::pack_rows(24, 2, {{0x646464, 0xC8C8C8}});
    return bmp_writer::build(file);
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed write
// therefore ends only this helper; the calling test goes on and fails at its later checks.
void write_tiff(const fs::path &path)
{
    tiff_fixture::Picture picture;
    picture.width = 2;
    picture.height = 1;
    picture.samples = {100, 100, 100, 200, 200, 200};
    ASSERT_TRUE(tiff_fixture::write(path, picture));
}

// On failure the result is empty and width and height keep what the caller put in them, so check
// the result before the sizes.
std::optional<Bytes> read_gray_png(const fs::path &path, unsigned &width, unsigned &height)
{
    auto png = fixtures::read_png(path, fixtures::PngLayout::gray);
    if (!png) return std::nullopt;
    width = png->width;
    height = png->height;
    return std::move(png->samples);
}

// Puts the program's path in front as argv[0]. A run longer than 20 seconds is killed and reports
// exited as false, so callers look at exited before they rely on the exit status.
fixtures::ProgramRun togray(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), TOGRAY_PATH);
    return fixtures::run_program(arguments, {}, std::chrono::seconds(20));
}

// Counts line ends, not lines: a message without its final newline counts as 0, so a check for 1
// also demands that the newline is there.
int line_count(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct Case {
    std::string name;
    std::vector<std::string> arguments; // $IN and $OUT stand for the case's files
    Bytes input;                        // written to $IN unless empty
    std::string output_name;            // the name of $OUT in the scratch folder
    int status;
    // The one-line rule is for a status other than 0. With status 0 an empty string is compared
    // exactly, so a successful run must write nothing to standard error.
    std::string errors; // exact standard error ($IN, $OUT replaced); empty: one line expected
    Bytes pgm = {};     // expected output file, when status is 0 and the output is PGM
};

// Each search starts again at the beginning of the text, so a path that itself held $IN or $OUT
// would make the loop endless. The 3 and 4 are the lengths of the two markers.
std::string substitute(std::string text, const std::string &in, const std::string &out)
{
    for (std::size_t at; (at = text.find("$IN")) != std::string::npos;) text.replace(at, 3, in);
    for (std::size_t at; (at = text.find("$OUT")) != std::string::npos;) text.replace(at, 4, out);
    return text;
}

Bytes pgm_of(const std::string &header, const Bytes &pixels)
{
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

class TograyCases : public testing::TestWithParam<Case> {};

TEST_P(TograyCases, Runs)
{
    const Case &row = GetParam();
    // The case name makes the file name, so names must differ between cases. The ending .in says
    // nothing about the format: cases without --format can succeed only through the file's
    // content.
    const fs::path in = scratch() / (row.name + ".in");
    const fs::path out = scratch() / row.output_name;
    // The writer is used for BMP and plain text input as well. An empty input leaves the file
    // absent, which is what MissingInput relies on.
    if (!row.input.empty()) gif::write_file(in, row.input);
    std::vector<std::string> arguments;
    for (const auto &argument : row.arguments) arguments.push_back(substitute(argument, in.string(), out.string()));
    const fixtures::ProgramRun run = togray(arguments);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, row.status);
    if (row.errors.empty() && row.status != 0) {
        EXPECT_EQ(line_count(run.errors), 1) << run.errors;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(run.errors.rfind("togray: ", 0), 0u) << run.errors;
    } else {
        EXPECT_EQ(run.errors, substitute(row.errors, in.string(), out.string()));
    }
    // Cases without an expected picture skip this check; nothing is said there about whether an
    // output file was left behind.
    if (!row.pgm.empty()) {
        EXPECT_EQ(read_all(out), row.pgm);
    }
}

std::vector<Case> cases()
{
    const std::string gif_header = "P5\n3 2\n255\n";
    Bytes not_a_picture = {'h', 'e', 'l', 'l', 'o', '\n'};
    Bytes bad_version = small_gif();
    // Turns the signature into GIF88a. The first four bytes stay as they were, so the file is
    // still taken for a GIF without --format and the complaint comes from the decoder.
    bad_version[4] = '8';
    // Status 1 stands for a picture that gave no bitmap, 2 for arguments, input or output that
    // can't be used. The small GIF has 3 x 2 = 6 pixels, so a budget of 6 passes and 5 is refused:
    // the limit itself is allowed.
    return {
        {"GifToPgm", {"$IN", "$OUT"}, small_gif(), "gif.pgm", 0, "", pgm_of(gif_header, small_gif_gray)},
        {"ForcedGif",
         {"--format", "gif", "$IN", "$OUT"},
         small_gif(),
         "forced.pgm",
         0,
         "",
         pgm_of(gif_header, small_gif_gray)},
        {"BmpDetected", {"$IN", "$OUT"}, small_bmp(), "bmp.pgm", 0, "", pgm_of("P5\n2 1\n255\n", {100, 200})},
        {"DecoderMessagePassesThrough",
         {"$IN", "$OUT"},
         bad_version,
         "bad.pgm",
         1,
         "unknown GIF version number\ntogray: $IN: no picture decoded\n"},
        {"ForcedFormatWins",
         {"--format", "gif", "$IN", "$OUT"},
         small_bmp(),
         "bmp-as-gif.pgm",
         1,
         "file is not a GIF file\ntogray: $IN: no picture decoded\n"},
        {"UnknownFormat", {"$IN", "$OUT"}, not_a_picture, "text.pgm", 2, ""},
        {"MissingInput", {"$IN", "$OUT"}, {}, "missing.pgm", 2, ""},
        {"OutputOfUnknownKind", {"$IN", "$OUT"}, small_gif(), "gif.jpg", 2, ""},
        {"UnwritableOutput", {"$IN", "$OUT"}, small_gif(), "no/such/folder.pgm", 2, ""},
        {"NoArguments", {}, {}, "none.pgm", 2, ""},
        {"OneArgument", {"$IN"}, small_gif(), "one.pgm", 2, ""},
        {"ThreeArguments", {"$IN", "$OUT", "extra"}, small_gif(), "three.pgm", 2, ""},
        {"UnknownOption", {"--colour", "$IN", "$OUT"}, small_gif(), "option.pgm", 2, ""},
        {"UnknownForcedFormat", {"--format", "jpeg", "$IN", "$OUT"}, small_gif(), "jpeg.pgm", 2, ""},
        {"WithinTheBudget",
         {"--max-pixels", "6", "$IN", "$OUT"},
         small_gif(),
         "budget.pgm",
         0,
         "",
         pgm_of(gif_header, small_gif_gray)},
        {"OverTheBudget",
         {"--max-pixels", "5", "$IN", "$OUT"},
         small_gif(),
         "over.pgm",
         1,
         "togray: $IN: no picture decoded (over the pixel budget)\n"},
        {"BudgetKeepsTheDecodersMessages",
         {"--max-pixels", "100", "$IN", "$OUT"},
         bad_version,
         "bad-budget.pgm",
         1,
         "unknown GIF version number\ntogray: $IN: no picture decoded (a form that is not supported)\n"},
        {"BudgetOfNoPixels", {"--max-pixels", "0", "$IN", "$OUT"}, small_gif(), "zero.pgm", 2, ""},
        {"BudgetNotANumber", {"--max-pixels", "6k", "$IN", "$OUT"}, small_gif(), "6k.pgm", 2, ""},
        {"BudgetMissing", {"$IN", "$OUT", "--max-pixels"}, small_gif(), "missing-budget.pgm", 2, ""},
        // A stream without end is no file to hold whole under a budget.
        {"BudgetRefusesAStream",
         {"--format", "gif", "--max-pixels", "100", "/dev/zero", "$OUT"},
         {},
         "stream.pgm",
         2,
         "togray: /dev/zero: --max-pixels reads regular files only\n"},
        {"BudgetRefusesAFolder",
         {"--format", "bmp", "--max-pixels", "100", "/", "$OUT"},
         {},
         "folder.pgm",
         2,
         "togray: /: --max-pixels reads regular files only\n"},
    };
}
// The case name becomes part of the test name, where googletest accepts letters, digits and
// underscores and rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Togray, TograyCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &test) { return test.param.name; });

// Under a budget, a FIFO that no one writes, a socket and a terminal-like
// device are refused at once, as they are opened: a blocking open of the
// FIFO would wait for a writer forever (run_program's watchdog then kills
// it, and the run does not count as exited). Without --format too, as the
// format's first bytes are read only from the opened file.
TEST(Togray, BudgetRefusesSpecialFilesWithoutWaiting)
{
    const fs::path fifo = scratch() / "input.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket_path = scratch() / "input.socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves at least one byte after the
    // path, which the zeroed address keeps as the terminator, since copy_n copies none.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::copy_n(socket_path.c_str(), socket_path.string().size(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The socket rows leave the wording open because opening a socket by its path already fails in
    // the system, before the tool can see what kind of file it has.
    const struct {
        std::string input;
        std::vector<std::string> format;
        std::string message; // empty: any one line
    } rows[] = {
        {fifo.string(), {"--format", "gif"}, fifo.string() + ": --max-pixels reads regular files only"},
        {fifo.string(), {}, fifo.string() + ": --max-pixels reads regular files only"},
        {socket_path.string(), {"--format", "gif"}, ""},
        {socket_path.string(), {}, ""},
        {"/dev/null", {}, "/dev/null: --max-pixels reads regular files only"},
    };
    for (const auto &row : rows) {
        std::vector<std::string> arguments = row.format;
        for (const std::string word : {"--max-pixels", "100"}) arguments.push_back(word);
        arguments.push_back(row.input);
        arguments.push_back((scratch() / "special.pgm").string());
        const fixtures::ProgramRun run = togray(arguments);
        ASSERT_TRUE(run.exited) << row.input << ": still waiting when killed";
        EXPECT_EQ(run.exit_status, 2) << row.input;
        EXPECT_EQ(line_count(run.errors), 1) << run.errors;
        if (!row.message.empty()) {
            EXPECT_EQ(run.errors, "togray: " + row.message + "\n");
        }
        // All rows share this output name, so a file written by one row would make the rows after
        // it fail here too.
        EXPECT_FALSE(fs::exists(scratch() / "special.pgm"));
    }
    ::close(listener);
}

// A 35-byte GIF whose one image descriptor says 30000 x 30000, and the
// 54-byte header of a BMP of that size: 900 million pixels each.
Bytes gif_bomb()
{
    return {'G', 'I',  'F', '8', '9', 'a', 0x30, 0x75, 0x30, 0x75, 0x80, 0, 0, 0,    0,    0, 255, 255,
            255, 0x2C, 0,   0,   0,   0,   0x30, 0x75, 0x30, 0x75, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
}

Bytes bmp_bomb()
{
    Bytes bytes(54, 0);
    // Writes the low byte first, as BMP headers store numbers: 30000 is 0x7530 and becomes 0x30,
    // 0x75, 0, 0.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    // File size and pixel data offset are both 54, so the file ends where its pixels should begin.
    // At 24 bits a pixel, one row alone would need 90000 bytes.
    put32(2, 54), put32(10, 54), put32(14, 40), put32(18, 30000), put32(22, 30000);
    bytes[26] = 1, bytes[28] = 24;
    return bytes;
}

// The starting values remain when the program can't be started or dies from a signal. A real exit
// status is never negative, so -1 fails every check of the status.
struct PeakRun {
    int exit_status = -1;
    long peak_kib = 0;
};

// togray with its output streams closed; its exit status and peak resident
// size, from the kernel's accounts of the child.
PeakRun peak_of(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words = {TOGRAY_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of words, so words must not change or go away until the
    // child has been spawned.
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 lead to /dev/null in the child, so what it writes is accepted and
    // dropped.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    PeakRun run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child. getrusage for all children would give the
        // largest peak so far, and an earlier, bigger run would hide this one. There is no time
        // limit here: the call waits until the child ends.
        if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
            run.exit_status = WEXITSTATUS(status);
            run.peak_kib = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

TEST(Togray, BombsAreRefusedUnderABudgetBeforeTheDecoderAllocates)
{
    const fs::path small = scratch() / "small-for-peak.gif";
    gif::write_file(small, small_gif());
    // The peak of a tiny picture under the same budget is mostly the cost of the program itself,
    // and is subtracted below. The budget is 2^26 pixels, far under the 900 million of each bomb.
    const PeakRun baseline = peak_of({"--max-pixels", "67108864", small.string(), (scratch() / "small.pgm").string()});
    ASSERT_EQ(baseline.exit_status, 0);
    const struct {
        const char *name;
        Bytes bytes;
        gray_status (*info)(const void *, std::size_t, gray_info *);
    } bombs[] = {{"bomb.gif", gif_bomb(), lzw_to_gray_info}, {"bomb.bmp", bmp_bomb(), dib_to_gray_info}};
    for (const auto &bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        gray_info info;
        // The header has to be readable for the decoder; otherwise status 1 below could come from
        // a damaged file and not from the budget.
        ASSERT_EQ(bomb.info(bomb.bytes.data(), bomb.bytes.size(), &info), GRAY_DECODED);
        EXPECT_EQ(info.total_pixels, 900000000u) << "not the bomb it is meant to be";
        const fs::path in = scratch() / bomb.name;
        gif::write_file(in, bomb.bytes);
        const fs::path out = scratch() / (std::string(bomb.name) + ".pgm");
        const PeakRun run = peak_of({"--max-pixels", "67108864", in.string(), out.string()});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_FALSE(fs::exists(out));
        // A sanitizer's shadow or an emulator has a peak of its own: there
        // the bomb is held to the small picture's peak.
        constexpr bool own_peak = BOOKINFO_ADDRESS_SANITIZER || TOGRAY_EMULATED;
        if (!own_peak) {
            EXPECT_LT(run.peak_kib, 20 * 1024);
        }
        // The limit is 4 MiB above the small picture. A bitmap with one byte per pixel would add
        // about 900 MB.
        EXPECT_LT(run.peak_kib - baseline.peak_kib, 4 * 1024);
    }
}

// Under a budget the input is mapped, not read: a small GIF followed by a
// hole of 1 GiB costs the pages the decoder reads, not the file's length.
TEST(Togray, BudgetCostsWhatIsDecodedNotTheFileLength)
{
    const fs::path small = scratch() / "small-for-hole.gif";
    gif::write_file(small, small_gif());
    const PeakRun baseline = peak_of({"--max-pixels", "100", small.string(), (scratch() / "small-hole.pgm").string()});
    ASSERT_EQ(baseline.exit_status, 0);
    const fs::path in = scratch() / "hole.gif";
    gif::write_file(in, small_gif());
    // Growing the file adds zeros after the GIF's end, normally without using disk space for them.
    fs::resize_file(in, (std::uintmax_t{1} << 30) + 16);
    const fs::path out = scratch() / "hole.pgm";
    const PeakRun run = peak_of({"--max-pixels", "100", in.string(), out.string()});
    fs::remove(in);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_all(out), pgm_of("P5\n3 2\n255\n", small_gif_gray));
    // Reading the whole file into memory would add at least 1048576 KiB; the limit is 16384 KiB.
    EXPECT_LT(run.peak_kib - baseline.peak_kib, 16 * 1024);
}

TEST(Togray, HelpPrintsUsage)
{
    const fixtures::ProgramRun run = togray({"--help"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    // Only the start of the help text is fixed, so further lines may follow. It belongs on
    // standard output, and standard error must stay empty.
    EXPECT_EQ(run.output.rfind("usage: togray [--format gif|bmp|tiff] [--max-pixels N] INPUT OUTPUT\n", 0), 0u)
        << run.output;
    EXPECT_EQ(run.errors, "");
}

TEST(Togray, GifToGrayPng)
{
    const fs::path in = scratch() / "png.gif", out = scratch() / "gif.png";
    gif::write_file(in, small_gif());
    const fixtures::ProgramRun run = togray({in.string(), out.string()});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    unsigned width = 0, height = 0;
    const auto pixels = read_gray_png(out, width, height);
    // Must stop the test here, as the pixels are dereferenced below.
    ASSERT_TRUE(pixels.has_value()) << "not an 8-bit gray PNG";
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(*pixels, small_gif_gray);
}

TEST(Togray, TiffDetectedByItsByteOrderMark)
{
    const fs::path in = scratch() / "in.tif", out = scratch() / "tiff.pgm";
    write_tiff(in);
    const fixtures::ProgramRun run = togray({in.string(), out.string()});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_all(out), pgm_of("P5\n2 1\n255\n", {100, 200}));
}

// A bitmap of no pixels has a PGM form but no PNG form.
TEST(Togray, EmptyPictureToPgmAndPng)
{
    // With a minimum code size of 2, code 4 clears the table and 5 ends the data, each 3 bits
    // wide. No pixel code lies between them, which suits a picture 0 wide and 5 high.
    gif::CodePacker codes;
    codes.put(4, 3);
    codes.put(5, 3);
    Bytes file = gif::header();
    // The low three bits of 0x81 are 1, so the colour table has 2^(1+1) = 4 entries of 3 bytes:
    // the 12 zero bytes appended next.
    gif::append(file, gif::screen(0, 5, 0x81));
    gif::append(file, Bytes(12, 0));
    gif::append(file, gif::image_descriptor(0, 5, 0));
    file.push_back(2);
    gif::append(file, gif::sub_blocks(codes.finish()));
    file.push_back(0x3B);
    const fs::path in = scratch() / "empty.gif";
    gif::write_file(in, file);
    const fixtures::ProgramRun pgm = togray({in.string(), (scratch() / "empty.pgm").string()});
    EXPECT_EQ(pgm.exit_status, 0) << pgm.errors;
    EXPECT_EQ(read_all(scratch() / "empty.pgm"), pgm_of("P5\n0 5\n255\n", {}));
    const fixtures::ProgramRun png = togray({in.string(), (scratch() / "empty.png").string()});
    EXPECT_EQ(png.exit_status, 2);
    EXPECT_EQ(line_count(png.errors), 1) << png.errors;
}

// A file past 2 GiB (the small GIF, then a hole that ends past 2 GiB) opens
// only with large-file support, which 32-bit targets need asked for.
TEST(Togray, InputPast2GiB)
{
    const fs::path in = scratch() / "long.gif";
    gif::write_file(in, small_gif());
    // 2^31 + 16 bytes is just over 2147483647, the largest offset a signed 32-bit number holds. No
    // budget is given, so this also covers reading a long file without --max-pixels.
    fs::resize_file(in, (std::uintmax_t{1} << 31) + 16);
    const fs::path out = scratch() / "long.pgm";
    const fixtures::ProgramRun run = togray({in.string(), out.string()});
    // Removed before the first ASSERT, which would return from the test and leave the huge file
    // until the final cleanup.
    fs::remove(in);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_all(out), pgm_of("P5\n3 2\n255\n", small_gif_gray));
}

} // namespace
