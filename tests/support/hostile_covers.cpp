#include "hostile_covers.h"

#include <stdexcept>

#include <zlib.h>

#include "epub_builder.h"
#include "gif_writer.h"
#include "tiff_writer.h"

namespace hostile {
namespace {

std::string base64(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 | static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v =
            static_cast<std::uint8_t>(bytes[i]) << 16 | (two ? static_cast<std::uint8_t>(bytes[i + 1]) << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += two ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string be32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string png_chunk(const std::string &type, const std::string &data)
{
    const std::string body = type + data;
    // A PNG checksum covers type and data but not the length before them.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

// Rows of zeros (filter byte and samples), deflated a row at a time.
std::string zero_png(std::uint32_t side)
{
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
    const std::string row(side + 1, '\0');
    std::string out;
    char buffer[1 << 16];
    // Runs once more than there are rows; that extra pass has no input and only finishes the
    // stream. One row is held at a time, so a huge side needs little memory here.
    for (std::uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // Eight-bit gray without interlacing, matching rows of side + 1 bytes. The explicit length is
    // needed because the literal contains zero bytes.
    const std::string header = be32(side) + be32(side) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", out) +
           png_chunk("IEND", "");
}

} // namespace

std::string entity_href_package(std::size_t entity_bytes, std::size_t references)
{
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&big;";
    const std::string doctype = "<!DOCTYPE package [<!ENTITY big \"" + std::string(entity_bytes, 'c') + "\">]>\n";
    std::string document = fixtures::package_document(
        R"(<meta name="cover" content="c"/>)", R"(<item id="c" href=")" + refs + R"(.jpg" media-type="image/jpeg"/>)");
    const auto declaration_end = document.find("?>");
    document.insert(declaration_end == std::string::npos ? 0 : declaration_end + 3, doctype);
    return document;
}

std::string cover_named_package(std::size_t items)
{
    std::string manifest;
    // Item 0 takes 64 characters and each further digit adds two, so 80 apiece spares the string
    // from regrowing.
    manifest.reserve(items * 80);
    for (std::size_t i = 0; i < items; ++i) {
        const std::string name = "cover-" + std::to_string(i);
        manifest += "<item id=\"" + name + "\" href=\"" + name + ".jpg\" media-type=\"image/jpeg\"/>\n";
    }
    // With empty metadata nothing marks one item as the cover, so a search by name has all of them
    // as candidates.
    return fixtures::package_document("", manifest);
}

std::string crowded_tag_package(std::size_t attributes)
{
    std::string tag = "<dc:title";
    for (std::size_t i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"\"";
    return fixtures::package_document(tag + ">Title</dc:title>",
                                      R"(<item id="cover" href="c.png" media-type="image/png"/>)");
}

std::vector<std::uint8_t> gif_huge_frames(std::size_t frames)
{
    std::vector<gif::Image> images;
    for (std::size_t i = 0; i < frames; ++i) {
        gif::Image image;
        // 65535 × 65535 is 4,294,836,225 pixels per frame, while the data holds four and the
        // screen is 1 × 1.
        image.width = 65535;
        image.height = 65535;
        image.indexes = {0, 1, 0, 1};
        image.min_code_size = 2;
        images.push_back(image);
    }
    const std::vector<std::uint8_t> black_white = {0, 0, 0, 255, 255, 255};
    return gif::file(1, 1, black_white, 1, images);
}

std::string gif_over_the_cover_budget()
{
    static const char bytes[] = "GIF89a"
                                "\x30\x75\x30\x75\0\0\0"       // screen 30000 x 30000, no map
                                "\x2C\0\0\0\0\x30\x75\x30\x75" // an image as large
                                "\x80\0\0\0\xFF\xFF\xFF"       // its map of two colours
                                "\x02\x02\x44\x01\0"           // code size 2, one sub-block
                                "\x3B";
    return {bytes, sizeof bytes - 1};
}

std::vector<std::uint8_t> gif_frame_after_early_end()
{
    using gif::append;
    gif::Bytes bytes = gif::header();
    append(bytes, gif::screen(2, 2, 0x80)); // global map of 2 colours
    append(bytes, gif::color_map(std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}, 1));
    append(bytes, gif::image_descriptor(2, 2, 0));
    bytes.push_back(2); // minimum code size: clear 4, end 5, 3-bit codes
    gif::CodePacker codes;
    // Three pixels for a 2 × 2 image, then the end code. By the rule in CodeWidths a decoder reads
    // that last code at 4 bits; the zero bit that finish() pads with keeps it 5.
    for (int code : {4, 0, 1, 0, 5}) codes.put(code, 3);
    const gif::Bytes data = codes.finish();
    bytes.push_back(static_cast<std::uint8_t>(data.size()));
    append(bytes, data);
    // A second sub-block of 0x2C bytes: to the decoder, an image descriptor
    // and what follows it.
    gif::Bytes hidden = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}; // left, top, 65535 x 65535, no local map
    hidden.push_back(2);
    gif::CodePacker more;
    for (int code : {4, 0, 5}) more.put(code, 3);
    const gif::Bytes tail = more.finish();
    hidden.push_back(static_cast<std::uint8_t>(tail.size()));
    append(hidden, tail);
    hidden.push_back(0); // its terminator
    // The count byte 0x2C promises 44 bytes. The hidden frame fills 14 and zeros the rest, so a
    // reader that skips the block lands on the terminator.
    hidden.resize(0x2C, 0);
    // Doubles as sub-block length and image separator: a reader that stops at the end code without
    // skipping the remaining sub-blocks sees a new image here.
    bytes.push_back(0x2C);
    append(bytes, hidden);
    bytes.push_back(0); // the first image's terminator
    bytes.push_back(0x3B);
    return bytes;
}

std::vector<std::uint8_t> tiff_huge_fax() { return tiff_fixture::white_fax4_tiff(32768, 32767); }

// The picture is shown at 120 × 160, yet decoding it takes side × side samples: 100,000,000 for a
// side of 10,000. Base64 uses no character that needs escaping in an attribute.
std::string svg_embedding_huge_png(std::uint32_t side)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="160">)"
           R"(<rect width="60" height="160"/><image width="120" height="160" xlink:href="data:image/png;base64,)" +
           base64(zero_png(side)) + R"("/></svg>)";
}

std::string svg_blurred_layers(std::size_t layers)
{
    std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="160">)~"
                      R"~(<defs><filter id="b"><feGaussianBlur stdDeviation="30"/></filter></defs>)~";
    // Each rectangle covers the whole picture and is blurred by itself, so the work grows with
    // layers while the text gains one short tag. The ~ delimiter is needed because the text
    // contains )" itself, which would end a plain raw string.
    for (std::size_t i = 0; i < layers; ++i) svg += R"~(<rect width="120" height="160" filter="url(#b)"/>)~";
    return svg + "</svg>";
}

std::string container_entity_elements()
{
    std::string elements, references;
    for (int i = 0; i < 2'400; ++i) elements += "<b/>";
    for (int i = 0; i < 1'000; ++i) references += "&e;";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE container [<!ENTITY e \"" + elements +
           "\">]>\n<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles>" +
           references + "</rootfiles></container>\n";
}

std::string package_declaring(const std::string &declaration)
{
    const std::string document = fixtures::package_document(
        "", R"~(<item id="cover" href="c.png" media-type="image/png" properties="cover-image"/>)~");
    const std::size_t root = document.find("<package");
    return document.substr(0, root) + "<!DOCTYPE package [" + declaration + "]>\n" + document.substr(root);
}

} // namespace hostile

namespace hostile {
namespace {

// Where the marker segment or scan data starting at `at` ends: segments
// by their lengths, entropy-coded data at the next marker that is neither
// a stuffed byte nor a restart.
std::size_t after_scan(const std::string &jpeg, std::size_t at)
{
    const auto length = static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2]) << 8 |
                                                 static_cast<std::uint8_t>(jpeg[at + 3]));
    std::size_t end = at + 2 + length;
    while (end + 1 < jpeg.size()) {
        const auto next = static_cast<std::uint8_t>(jpeg[end + 1]);
        if (static_cast<std::uint8_t>(jpeg[end]) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        ++end;
    }
    return end;
}

std::vector<std::size_t> scan_starts(const std::string &jpeg)
{
    std::vector<std::size_t> starts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        if (marker == 0xD9) break;
        if (marker == 0xDA) {
            starts.push_back(at);
            at = after_scan(jpeg, at);
            continue;
        }
        at += 2 + static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2]) << 8 |
                                           static_cast<std::uint8_t>(jpeg[at + 3]));
    }
    return starts;
}

} // namespace

std::string jpeg_with_app1_segments(const std::string &jpeg, std::size_t segments)
{
    std::string out = jpeg.substr(0, 2);
    out.reserve(jpeg.size() + 4 * segments);
    for (std::size_t i = 0; i < segments; ++i) out += std::string("\xFF\xE1\x00\x02", 4);
    return out + jpeg.substr(2);
}

std::size_t jpeg_scan_count(const std::string &jpeg) { return scan_starts(jpeg).size(); }

std::string jpeg_with_scans(const std::string &progressive_jpeg, std::size_t scans)
{
    const std::vector<std::size_t> starts = scan_starts(progressive_jpeg);
    if (starts.empty() || scans < starts.size()) throw std::invalid_argument("not a progressive JPEG of fewer scans");
    const std::size_t last = starts.back(), end = after_scan(progressive_jpeg, last);
    const std::string repeated = progressive_jpeg.substr(last, end - last);
    std::string out = progressive_jpeg.substr(0, end);
    for (std::size_t i = starts.size(); i < scans; ++i) out += repeated;
    return out + progressive_jpeg.substr(end);
}

std::string png_with_ztxt(const std::string &png, std::size_t chunks, std::size_t inflated_bytes)
{
    const std::string text(inflated_bytes, ' ');
    uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size, reinterpret_cast<const Bytef *>(text.data()),
                  static_cast<uLong>(text.size()), 9) != Z_OK)
        throw std::runtime_error("zlib");
    packed.resize(packed_size);
    const std::string chunk = png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
    constexpr std::size_t after_header = 8 + 25; // signature, IHDR
    std::string out = png.substr(0, after_header);
    for (std::size_t i = 0; i < chunks; ++i) out += chunk;
    return out + png.substr(after_header);
}

std::string svg_pattern(std::uint32_t side)
{
    const std::string tile = std::to_string(side), half = std::to_string(side / 2);
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100"><defs>)~"
           R"~(<pattern id="p" width=")~" +
           tile + R"~(" height=")~" + tile +
           R"~(" patternUnits="userSpaceOnUse">)~"
           R"~(<rect width=")~" +
           half + R"~(" height=")~" + half +
           R"~(" fill="black"/></pattern></defs>)~"
           R"~(<rect width="100" height="100" fill="url(#p)"/></svg>)~";
}

} // namespace hostile
