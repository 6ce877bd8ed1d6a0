// The memory entry points against the path functions, on every file of the
// shared corpus's GIF, BMP and TIFF folders and on the kept regression
// inputs: the same success, the same bitmap byte for byte, and the same
// messages (the path function's stderr, libtiff's default handlers
// included, against what the sink got), with nothing on stderr while the
// memory function runs.
//
// Each path decode runs in a child of its own, as the first call of a fresh
// program: the GIF path function keeps its tables in module storage from
// one call to the next, which a memory decode, with state of its own, does
// not see.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "graydecoders.h"
#include "owned_bitmap.h"
#include "regress_inputs.h"
#include "temp_folder.h"

// libtiff asks for more than ASan hands out for some of the corpus's files,
// and takes a refusal as the file's failure.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Decoder {
    const char *folder;
    ibitmap *(*path)(const char *);
    ibitmap *(*memory)(const void *, std::size_t, const gray_options *, gray_status *);
    gray_status (*info)(const void *, std::size_t, gray_info *);
    const char *extension; // of the regression inputs
};

const Decoder decoders[] = {
    {"gif", lzw_to_gray, lzw_to_gray_from_memory, lzw_to_gray_info, ".gif"},
    {"bmp", dib_to_gray, dib_to_gray_from_memory, dib_to_gray_info, ".bmp"},
    {"tiff", tagged_to_gray, tagged_to_gray_from_memory, tagged_to_gray_info, ".tif"},
};

Bytes read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path &path)
{
    const Bytes bytes = read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Outcome {
    bool decoded = false;
    Bytes bitmap; // the record and its pixels
    std::string messages;
};

Bytes bitmap_bytes(const ibitmap *bitmap)
{
    const std::size_t size = 8 + std::size_t{bitmap->scanline} * bitmap->height;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(bitmap);
    return Bytes(bytes, bytes + size);
}

// The path function in a child whose stderr goes to a file; its bitmap to
// another.
std::optional<Outcome> path_outcome(const Decoder &decoder, const fs::path &file, const fs::path &scratch)
{
    const fs::path errors = scratch / "stderr", result = scratch / "bitmap";
    fs::remove(result);
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, 2) < 0) _exit(3);
        ibitmap *bitmap = decoder.path(file.c_str());
        if (bitmap) {
            const Bytes bytes = bitmap_bytes(bitmap);
            const int out = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(3);
            close(out);
        }
        _exit(bitmap ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    Outcome outcome;
    outcome.decoded = WEXITSTATUS(status) == 0;
    if (outcome.decoded) outcome.bitmap = read_all(result);
    outcome.messages = read_text(errors);
    return outcome;
}

void collect(void *context, const char *text) { *static_cast<std::string *>(context) += text; }

Outcome memory_outcome(const Decoder &decoder, const Bytes &bytes, const fs::path &file, gray_status &status,
                       std::uint64_t budget = 0)
{
    Outcome outcome;
    const gray_options options{budget, collect, &outcome.messages, file.c_str(), nullptr, 0};
    testing::internal::CaptureStderr();
    const fixtures::OwnedBitmap bitmap(decoder.memory(bytes.data(), bytes.size(), &options, &status));
    const std::string leaked = testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaked, "") << "printed while a sink was given";
    outcome.decoded = bitmap != nullptr;
    if (bitmap) outcome.bitmap = bitmap_bytes(bitmap.get());
    return outcome;
}

std::vector<fs::path> files_of(const Decoder &decoder)
{
    std::vector<fs::path> files;
    if (corpus::available(decoder.folder))
        for (const auto &entry : fs::recursive_directory_iterator(corpus::root() / decoder.folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fixtures::RegressInput &input :
         fixtures::regress_inputs(fs::path(BOOKINFO_REGRESS_DIR) / decoder.folder, decoder.extension))
        files.push_back(input.path);
    return files;
}

// Pictures that ask for more than this are left out: without a budget the
// path function allocates and fills them, a measure of the machine.
constexpr std::uint64_t max_compared_pixels = std::uint64_t{1} << 28;

TEST(FromMemoryCorpus, GivesWhatThePathFunctionGives)
{
    REQUIRE_CORPUS("gif");
    const fixtures::TempFolder scratch("from-memory");
    for (const Decoder &decoder : decoders) {
        const std::vector<fs::path> files = files_of(decoder);
        std::size_t compared = 0, decoded = 0, with_messages = 0, left_out = 0;
        for (const fs::path &file : files) {
            SCOPED_TRACE(file.string());
            const Bytes bytes = read_all(file);
            gray_info info;
            if (decoder.info(bytes.data(), bytes.size(), &info) == GRAY_DECODED &&
                info.total_pixels > max_compared_pixels) {
                ++left_out;
                continue;
            }
            const std::optional<Outcome> by_path = path_outcome(decoder, file, scratch.path());
            ASSERT_TRUE(by_path) << "the path function's child failed";
            gray_status status;
            const Outcome by_memory = memory_outcome(decoder, bytes, file, status);
            EXPECT_EQ(by_memory.decoded, by_path->decoded) << gray_status_name(status);
            EXPECT_TRUE(by_memory.bitmap == by_path->bitmap) << "the bitmaps differ";
            EXPECT_EQ(by_memory.messages, by_path->messages);
            EXPECT_EQ(by_memory.decoded, status == GRAY_DECODED || status == GRAY_DECODED_IN_PART);
            if (std::string_view(decoder.folder) == "gif") {
                // Under a budget that it fits, a GIF is read through the
                // images its structure walk found: the same result.
                gray_status budgeted_status;
                const Outcome budgeted = memory_outcome(decoder, bytes, file, budgeted_status, max_compared_pixels);
                EXPECT_EQ(budgeted_status, status) << gray_status_name(budgeted_status);
                EXPECT_TRUE(budgeted.bitmap == by_memory.bitmap) << "the budgeted bitmap differs";
                EXPECT_EQ(budgeted.messages, by_memory.messages);
            }
            ++compared;
            decoded += by_memory.decoded;
            with_messages += !by_memory.messages.empty();
        }
        std::printf("%s: %zu files compared, %zu decoded, %zu with messages, %zu left out for their size\n",
                    decoder.folder, compared, decoded, with_messages, left_out);
        EXPECT_GT(compared, 50u);
        EXPECT_GT(decoded, 20u);
        EXPECT_GT(with_messages, 20u);
        EXPECT_LE(left_out, 3u);
    }
}

} // namespace
