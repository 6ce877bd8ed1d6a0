// The togray tool as a user runs it: format detection by first bytes or
// --format, PGM and PNG output, exit statuses and one-line messages, the
// decoders' own messages passed through.
#include <gtest/gtest.h>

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
#include "gif_writer.h"
#include "png_reader.h"
#include "run_program.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The static is set on the first call, so the folder is created once and shared by the tests of
// this process. Files in it outlive a single test, which is why the cases use different names.
fs::path scratch()
{
    static const fs::path folder = [] {
        fs::path path = fs::path(::testing::TempDir()) / ("togray_test_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// GoogleTest runs an environment's TearDown after the last test, when no test needs the shared
// folder any longer.
struct ScratchCleaner : testing::Environment {
    void TearDown() override { fs::remove_all(scratch()); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto *cleaner = testing::AddGlobalTestEnvironment(new ScratchCleaner);

// Gives empty bytes when the file is missing, so a run that wrote no output shows up as a mismatch
// with the expected PGM.
Bytes read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 3x2: black, white, mid gray / red, mid gray, white.
Bytes small_gif()
{
    // Four colours of three bytes each; the indexes below pick from them row by row.
    const Bytes colors = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0};
    gif::Image image;
    image.width = 3;
    image.height = 2;
    image.indexes = {0, 1, 2, 3, 2, 1};
    image.min_code_size = 2;
    return gif::file(3, 2, colors, 2, {image});
}
// One gray for each index in small_gif(): 0 gives 0, 1 gives 255, 2 gives 91 and 3 gives 76.
const Bytes small_gif_gray = {0, 255, 91, 76, 91, 255};

Bytes small_bmp()
{
    bmp_writer::BmpFile file;
    file.width = 2;
    file.height = 1;
    // The three channels of each pixel are equal, 0x64 = 100 and 0xC8 = 200, so their order has no
    // influence on the expected grays.
    file.pixel_data = bmp_writer::pack_rows(24, 2, {{0x646464, 0xC8C8C8}});
    return bmp_writer::build(file);
}

void write_tiff(const fs::path &path)
{
    tiff_fixture::Picture picture;
    picture.width = 2;
    picture.height = 1;
    picture.samples = {100, 100, 100, 200, 200, 200};
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only; the
    // calling test goes on.
    ASSERT_TRUE(tiff_fixture::write(path, picture));
}

// Width and height are set only when the file could be read, so callers check the result before
// they look at them.
std::optional<Bytes> read_gray_png(const fs::path &path, unsigned &width, unsigned &height)
{
    auto png = fixtures::read_png(path, fixtures::PngLayout::gray);
    if (!png) return std::nullopt;
    width = png->width;
    height = png->height;
    // A member of the optional is not moved from implicitly; without std::move the samples would
    // be copied.
    return std::move(png->samples);
}

// Puts the program's path in front of the arguments, as the first element of the list that
// run_program receives.
fixtures::ProgramRun togray(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), TOGRAY_PATH);
    return fixtures::run_program(arguments, {}, std::chrono::seconds(20));
}

// Counts newline characters, so a message without a closing newline counts as no line and fails
// the one-line checks.
int line_count(const std::string &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct Case {
    std::string name;
    std::vector<std::string> arguments; // $IN and $OUT stand for the case's files
    Bytes input;                        // written to $IN unless empty
    std::string output_name;            // the name of $OUT in the scratch folder
    int status;
    std::string errors; // exact standard error ($IN, $OUT replaced); empty: one line expected
    Bytes pgm = {};     // expected output file, when status is 0 and the output is PGM
};

// The search starts again at the beginning after each replacement, so neither path may contain a
// marker itself, or the loop would not end.
std::string substitute(std::string text, const std::string &in, const std::string &out)
{
    for (std::size_t at; (at = text.find("$IN")) != std::string::npos;) text.replace(at, 3, in);
    for (std::size_t at; (at = text.find("$OUT")) != std::string::npos;) text.replace(at, 4, out);
    return text;
}

// The header must bring its own final newline, since the pixel bytes follow it directly.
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
    const fs::path in = scratch() / (row.name + ".in");
    const fs::path out = scratch() / row.output_name;
    // An empty input writes nothing, and that is how the MissingInput case gets a path with no
    // file behind it.
    if (!row.input.empty()) gif::write_file(in, row.input);
    std::vector<std::string> arguments;
    for (const auto &argument : row.arguments) arguments.push_back(substitute(argument, in.string(), out.string()));
    const fixtures::ProgramRun run = togray(arguments);
    // The exit status means something only if the program ended by itself, so this comes first and
    // is fatal.
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, row.status);
    // Failures without an exact text need one line that starts with the program's name. With
    // status 0 an empty text goes to the other branch, where standard error must be empty.
    if (row.errors.empty() && row.status != 0) {
        EXPECT_EQ(line_count(run.errors), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("togray: ", 0), 0u) << run.errors;
    } else {
        EXPECT_EQ(run.errors, substitute(row.errors, in.string(), out.string()));
    }
    // Rows without an expected PGM say nothing about the output file.
    if (!row.pgm.empty()) {
        EXPECT_EQ(read_all(out), row.pgm);
    }
}

// In this table status 1 means that a decoder was chosen but produced no picture. Status 2 covers
// wrong arguments, a missing input, an unrecognised format and an output that cannot be written.
std::vector<Case> cases()
{
    const std::string gif_header = "P5\n3 2\n255\n";
    Bytes not_a_picture = {'h', 'e', 'l', 'l', 'o', '\n'};
    Bytes bad_version = small_gif();
    // Index 4 is the second digit of the version in the signature, so the file now begins with
    // GIF88a. It still starts with GIF and reaches the GIF decoder, which then refuses the
    // version.
    bad_version[4] = '8';
    return {
        {"GifToPgm", {"$IN", "$OUT"}, small_gif(), "gif.pgm", 0, "", pgm_of(gif_header, small_gif_gray)},
        {"ForcedGif", {"--format", "gif", "$IN", "$OUT"}, small_gif(), "forced.pgm", 0, "",
         pgm_of(gif_header, small_gif_gray)},
        {"BmpDetected", {"$IN", "$OUT"}, small_bmp(), "bmp.pgm", 0, "", pgm_of("P5\n2 1\n255\n", {100, 200})},
        {"DecoderMessagePassesThrough", {"$IN", "$OUT"}, bad_version, "bad.pgm", 1,
         "unknown GIF version number\ntogray: $IN: no picture decoded\n"},
        {"ForcedFormatWins", {"--format", "gif", "$IN", "$OUT"}, small_bmp(), "bmp-as-gif.pgm", 1,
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
    };
}
// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores. It also names the input file.
INSTANTIATE_TEST_SUITE_P(Togray, TograyCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(Togray, HelpPrintsUsage)
{
    const fixtures::ProgramRun run = togray({"--help"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    // rfind with position 0 tests for a prefix, so further help text may follow this line.
    EXPECT_EQ(run.output.rfind("usage: togray [--format gif|bmp|tiff] INPUT OUTPUT\n", 0), 0u) << run.output;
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
    // Must be fatal, because the pixels are dereferenced below.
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
    // With a minimum code size of 2, code 4 is clear and code 5 is end, both 3 bits wide, so the
    // stream is valid and holds no pixels.
    gif::CodePacker codes;
    codes.put(4, 3);
    codes.put(5, 3);
    Bytes file = gif::header();
    // In 0x81 the top bit announces a global colour table and the low bits, 1, give its size as
    // 2^(1 + 1) = 4 colours. That is the 12 zero bytes appended next.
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
    // Growing the file adds zeros after the GIF's own end, so the expected picture stays the same.
    // The new size, 2^31 + 16, is above 2^31 - 1, the largest offset a signed 32-bit value can
    // hold.
    const fs::path in = scratch() / "long.gif";
    gif::write_file(in, small_gif());
    fs::resize_file(in, (std::uintmax_t{1} << 31) + 16);
    const fs::path out = scratch() / "long.pgm";
    const fixtures::ProgramRun run = togray({in.string(), out.string()});
    // Removed before the checks, so that a fatal failure does not leave the huge file in place
    // while the other tests run.
    fs::remove(in);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_all(out), pgm_of("P5\n3 2\n255\n", small_gif_gray));
}

} // namespace
