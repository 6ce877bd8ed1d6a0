// The LZW code stream of the GIF decoder on its own, without the GIF block
// structure: hand-packed code streams with their exact output (golden
// rows), the same stream cut into sub-blocks of every size, and streams
// from the test encoder decoded back to their indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gif_writer.h"
#include "lzw_codes.h"

namespace {

using gray::lzw::CodeResult;
using gray::lzw::CodeStream;
using gray::lzw::Fault;
using Bytes = std::vector<std::uint8_t>;

struct Levels {
    unsigned char of[256];
};

Levels identity()
{
    Levels levels{};
    for (int i = 0; i < 256; ++i) levels.of[i] = static_cast<unsigned char>(i);
    return levels;
}

Levels inverted()
{
    Levels levels{};
    for (int i = 0; i < 256; ++i) levels.of[i] = static_cast<unsigned char>(255 - i);
    return levels;
}

struct Decoded {
    Bytes raster; // the `limit` bytes kept
    std::uint64_t written = 0;
    CodeResult result = CodeResult::more;
    Fault fault = Fault::none;
    int fault_code = 0;
    int fault_avail = 0;
};

// Decodes `data` in sub-blocks of `chunk` bytes into a raster of `limit`
// bytes, on one stream (zeroed as module storage is at program start) that
// `stream` may carry over from an earlier image.
Decoded decode(CodeStream &stream, const Bytes &data, int datasize, std::uint64_t limit,
               const Levels &levels = identity(), std::size_t chunk = 255)
{
    Bytes raster(static_cast<std::size_t>(limit + gray::lzw::raster_spare), 0xEE);
    stream.start(datasize, levels.of, raster.data(), limit);
    Decoded decoded;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t count = std::min(chunk, data.size() - at);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + count), stream.block());
        decoded.result = stream.decode_block(static_cast<int>(count));
        if (decoded.result != CodeResult::more || stream.full()) break;
    }
    stream.fill_rest();
    raster.resize(static_cast<std::size_t>(limit));
    decoded.raster = std::move(raster);
    decoded.written = stream.written();
    decoded.fault = stream.fault();
    decoded.fault_code = stream.fault_code();
    decoded.fault_avail = stream.fault_avail();
    return decoded;
}

std::unique_ptr<CodeStream> fresh_stream() { return std::make_unique<CodeStream>(); }

Bytes packed(const std::vector<std::pair<int, int>> &codes)
{
    gif::CodePacker packer;
    for (const auto &[code, width] : codes) packer.put(code, width);
    return packer.finish();
}

// Minimum code size 2 throughout: clear 4, end 5, the first table place 6,
// codes 3 bits wide until the table reaches 8.
struct GoldenRow {
    const char *name;
    std::vector<std::pair<int, int>> codes; // code, width
    std::uint64_t limit;
    Bytes raster;
    std::uint64_t written;
    CodeResult result;
    Fault fault = Fault::none;
    int fault_code = 0;
    int fault_avail = 0;
    bool inverted_levels = false;
};

void PrintTo(const GoldenRow &row, std::ostream *out) { *out << row.name; }

class Golden : public testing::TestWithParam<GoldenRow> {};

TEST_P(Golden, GivesExactlyTheseBytes)
{
    const GoldenRow &row = GetParam();
    const auto stream = fresh_stream();
    const Decoded decoded =
        decode(*stream, packed(row.codes), 2, row.limit, row.inverted_levels ? inverted() : identity());
    EXPECT_EQ(decoded.raster, row.raster);
    EXPECT_EQ(decoded.written, row.written);
    EXPECT_EQ(decoded.result, row.result);
    EXPECT_EQ(decoded.fault, row.fault);
    if (row.fault != Fault::none) {
        EXPECT_EQ(decoded.fault_code, row.fault_code);
        EXPECT_EQ(decoded.fault_avail, row.fault_avail);
    }
}

const GoldenRow golden_rows[] = {
    // 2 adds place 6 = 1 2; 6 gives it and adds 7 = 2 1; the table reaches
    // 8 and codes grow to 4 bits.
    {"LiteralsThenATableEntry", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, 4, {1, 2, 1, 2}, 4, CodeResult::end},
    {"OutputByTheLevels",
     {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}},
     4,
     {254, 253, 254, 253},
     4,
     CodeResult::end,
     Fault::none,
     0,
     0,
     true},
    // The code not yet in the table: the last string and its first byte.
    {"TheCodeNotYetInTheTable", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, 3, {1, 1, 1}, 3, CodeResult::end},
    {"PlacesNotReachedTakeIndexZero",
     {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}},
     6,
     {1, 2, 1, 2, 0, 0},
     4,
     CodeResult::end},
    {"OutputPastTheRasterIsCountedNotKept", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, 2, {1, 2}, 4, CodeResult::end},
    // A clear code starts the widths and the table again: the first code
    // after it adds nothing.
    {"AClearStartsAgain",
     {{4, 3}, {3, 3}, {4, 3}, {2, 3}, {1, 3}, {6, 3}, {5, 3}},
     5,
     {3, 2, 1, 2, 1},
     5,
     CodeResult::end},
    // After the clear, place 6 still holds 1 2 from before: its last byte.
    {"AStalePlaceAfterAClear", {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}, {5, 3}}, 3, {1, 2, 2}, 3, CodeResult::end},
    // The stale code's place 6 is taken again with itself as prefix: a
    // chain that never ends, stopped at the stack's 4096 places.
    {"ALoopingChainIsRefused",
     {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}, {1, 3}, {6, 3}},
     4,
     {1, 2, 2, 1},
     4,
     CodeResult::error,
     Fault::string_too_long,
     6,
     7},
    {"ACodeBeyondTheTable", {{4, 3}, {1, 3}, {7, 3}}, 2, {1, 0}, 1, CodeResult::error, Fault::code_too_large, 7, 6},
    // The 7 bits after the last code of the second byte read as codes 0: one
    // of 3 bits, which takes the table to 8, then one of 4.
    {"NoEndCode", {{4, 3}, {1, 3}, {2, 3}}, 5, {1, 2, 0, 0, 0}, 4, CodeResult::more},
};

INSTANTIATE_TEST_SUITE_P(CodeStream, Golden, testing::ValuesIn(golden_rows),
                         [](const testing::TestParamInfo<GoldenRow> &test) { return std::string(test.param.name); });

Bytes random_indexes(std::mt19937 &random, std::size_t count, int datasize, int runs)
{
    std::uniform_int_distribution<int> index(0, (1 << datasize) - 1), run(1, runs);
    Bytes indexes;
    while (indexes.size() < count) {
        const auto value = static_cast<std::uint8_t>(index(random));
        for (int n = run(random); n > 0 && indexes.size() < count; --n) indexes.push_back(value);
    }
    return indexes;
}

// Minimum code sizes 2 to 8 (0 and 1, whose masks outgrow their widths,
// have the GIF decoder's tests against a reference decoder), short and
// long strings (runs of up to 40 of one index), a table that fills up and
// is cleared, or stays full.
TEST(CodeStream, GivesTheEncodersIndexesBack)
{
    std::mt19937 random(7);
    const auto stream = fresh_stream();
    for (int datasize = 2; datasize <= 8; ++datasize) {
        for (const bool clear_when_full : {true, false}) {
            for (const int runs : {1, 40}) {
                SCOPED_TRACE("minimum code size " + std::to_string(datasize) +
                             (clear_when_full ? ", cleared" : ", full") + ", runs up to " + std::to_string(runs));
                const Bytes indexes = random_indexes(random, 30000, datasize, runs);
                const Bytes data = gif::lzw_encode(indexes, datasize, {clear_when_full, true, true});
                const Decoded decoded = decode(*stream, data, datasize, indexes.size());
                EXPECT_EQ(decoded.written, indexes.size());
                EXPECT_TRUE(decoded.raster == indexes);
            }
        }
    }
}

// A code may straddle two sub-blocks, or three with codes of 12 bits in
// sub-blocks of one byte: the output does not depend on where they end.
TEST(CodeStream, SubBlockBoundariesChangeNothing)
{
    std::mt19937 random(11);
    const Bytes indexes = random_indexes(random, 20000, 8, 6);
    const Bytes data = gif::lzw_encode(indexes, 8);
    const auto stream = fresh_stream();
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 254u, 255u}) {
        SCOPED_TRACE("sub-blocks of " + std::to_string(chunk));
        const Decoded decoded = decode(*stream, data, 8, indexes.size(), identity(), chunk);
        EXPECT_EQ(decoded.written, indexes.size());
        EXPECT_TRUE(decoded.raster == indexes);
    }
}

// A stream's tables carry over from one image to the next: a stale place
// after a clear reads what the image before left there, and two streams
// that saw different images give different bytes for it.
TEST(CodeStream, TablesCarryOverFromImageToImage)
{
    const Bytes stale = packed({{4, 3}, {6, 3}, {5, 3}});
    const auto first = fresh_stream(), second = fresh_stream();
    decode(*first, packed({{4, 3}, {1, 3}, {2, 3}, {5, 3}}), 2, 2);  // place 6 = 1 2
    decode(*second, packed({{4, 3}, {3, 3}, {1, 3}, {5, 3}}), 2, 2); // place 6 = 3 1
    EXPECT_EQ(decode(*first, stale, 2, 1).raster, Bytes{2});
    EXPECT_EQ(decode(*second, stale, 2, 1).raster, Bytes{1});
}

} // namespace

namespace {

// The string bytes' two forms, the 64-bit one and the 32-bit halves of the
// device's processor, grown a byte at a time from every length: both give
// the same bytes in memory, the same first byte and the same byte at each
// place, and nothing past eight bytes or the string's end.
template <typename Form> std::vector<Bytes> grown_forms(const Bytes &levels)
{
    std::vector<Bytes> stored;
    Form bytes = Form::of(levels[0]);
    for (std::uint32_t length = 1; length < levels.size(); ++length) {
        Bytes memory(8, 0xEE);
        bytes.store(memory.data());
        Bytes places;
        for (std::uint32_t index = 0; index < 8; ++index) places.push_back(bytes.at(index));
        memory.push_back(bytes.first());
        memory.insert(memory.end(), places.begin(), places.end());
        stored.push_back(memory);
        bytes = bytes.with(length, levels[length]);
    }
    return stored;
}

} // namespace

TEST(StringBytes, BothFormsGiveTheSameBytes)
{
    const Bytes levels = {0x81, 0x02, 0xFF, 0x40, 0x7F, 0x80, 0x11, 0xC3, 0x5A, 0xA5, 0x01};
    const std::vector<Bytes> wide = grown_forms<gray::lzw::StringBytes64>(levels);
    const std::vector<Bytes> halves = grown_forms<gray::lzw::StringBytes32>(levels);
    ASSERT_EQ(wide.size(), halves.size());
    for (std::size_t length = 1; length <= wide.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        EXPECT_EQ(wide[length - 1], halves[length - 1]);
        // In memory: the string's bytes, zero after them up to eight.
        Bytes expected(8, 0);
        for (std::size_t i = 0; i < length && i < 8; ++i) expected[i] = levels[i];
        EXPECT_EQ(Bytes(halves[length - 1].begin(), halves[length - 1].begin() + 8), expected);
        EXPECT_EQ(halves[length - 1][8], levels[0]);
    }
}
