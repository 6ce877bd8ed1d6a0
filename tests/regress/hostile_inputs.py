# Writes the hand-made hostile BMP and TIFF inputs of tests/regress/bmp and
# tests/regress/tiff: python3 tests/regress/hostile_inputs.py tests/regress
import struct, os, sys
out = sys.argv[1]
os.makedirs(out + "/bmp", exist_ok=True); os.makedirs(out + "/tiff", exist_ok=True)

def bmp(name, width, height, bpp, compression, pixels, palette=b"", off=None, size_image=0, colors_used=0, masks=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, size_image, 2835, 2835, colors_used, 0)
    head_len = 14 + len(info) + len(masks) + len(palette)
    if off is None: off = head_len
    data = info + masks + palette + pixels
    fh = b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, off)
    open(f"{out}/bmp/{name}", "wb").write(fh + data)

gray2 = b"\x00\x00\x00\x00\xff\xff\xff\x00"
pal256 = b"".join(bytes([i, i, i, 0]) for i in range(256))
# RLE8: a run of 200 pixels in a 4-pixel-wide image, then end of bitmap.
bmp("rle8-run-past-row.bmp", 4, 2, 8, 1, bytes([200, 1, 0, 1]), pal256)
# RLE8: a delta that moves 250 right and 250 down, then a literal run.
bmp("rle8-delta-past-end.bmp", 4, 4, 8, 1, bytes([0, 2, 250, 250, 0, 3, 1, 2, 3, 0, 0, 1]), pal256)
# RLE4: an absolute run that claims 255 pixels but the file ends after two bytes.
bmp("rle4-literal-past-file.bmp", 8, 2, 4, 2, bytes([0, 255, 0x12, 0x34]), gray2 * 8)
# 8-bit pixels indexing past a two-entry colour table.
bmp("index-past-palette.bmp", 4, 1, 8, 0, bytes([0, 1, 200, 255]), gray2, colors_used=2)
# Height INT32_MIN: a top-down image whose row count cannot be negated.
bmp("height-int-min.bmp", 1, -2**31, 24, 0, b"\x00" * 4)
# 2^30 x 2^30 at 24 bits from a 60-byte file.
bmp("huge-dimensions.bmp", 1 << 30, 1 << 30, 24, 0, b"\x00" * 4)
# Pixel data said to start far past the end of the file.
bmp("offset-past-file.bmp", 2, 2, 24, 0, b"\x00" * 16, off=0x7FFFFFF0)
# 10 x 10 at 24 bits with one row present.
bmp("rows-missing.bmp", 10, 10, 24, 0, b"\x80" * 32)
# 16-bit bit fields with every mask zero.
bmp("zero-bit-fields.bmp", 2, 1, 16, 3, b"\xff\xff\xff\xff", masks=b"\x00" * 12)
# Colour count larger than a colour table can be.
bmp("colours-used-huge.bmp", 1, 1, 8, 0, b"\x00\x00\x00\x00", pal256[:8], colors_used=0x40000000)

def tiff(name, entries, data=b"", next_ifd=0, ifd_at=8):
    # entries: (tag, type, count, value-bytes-or-int)
    body = bytearray(b"II*\x00" + struct.pack("<I", ifd_at))
    body += data
    while len(body) < ifd_at: body += b"\x00"
    ifd = struct.pack("<H", len(entries))
    for tag, typ, count, value in sorted(entries):
        if isinstance(value, int):
            v = struct.pack("<H", value) + b"\x00\x00" if typ == 3 and count == 1 else struct.pack("<I", value)
        else:
            v = value
        ifd += struct.pack("<HHI", tag, typ, count) + v
    ifd += struct.pack("<I", next_ifd)
    body = body[:ifd_at] + ifd
    open(f"{out}/tiff/{name}", "wb").write(bytes(body))

SHORT, LONG = 3, 4
def gray(w, h, over={}):
    e = {256: (LONG, 1, w), 257: (LONG, 1, h), 258: (SHORT, 1, 8), 259: (SHORT, 1, 1), 262: (SHORT, 1, 1),
         273: (LONG, 1, 8), 277: (SHORT, 1, 1), 278: (LONG, 1, h), 279: (LONG, 1, w * h)}
    e.update(over)
    return [(t,) + v for t, v in e.items()]

# Strip said to lie far past the end of the file.
tiff("strip-past-file.tif", gray(4, 4, {273: (LONG, 1, 0x7FFFFF00)}), b"\x80" * 16, ifd_at=24)
# 100000 x 100000 gray from a file of a hundred bytes.
tiff("huge-dimensions.tif", gray(100000, 100000, {279: (LONG, 1, 16)}), b"\x80" * 16, ifd_at=24)
# Rows per strip zero.
tiff("zero-rows-per-strip.tif", gray(4, 4, {278: (LONG, 1, 0)}), b"\x80" * 16, ifd_at=24)
# The directory's next offset points back at itself.
tiff("directory-loop.tif", gray(4, 4), b"\x80" * 16, next_ifd=24, ifd_at=24)
# LZW strip that is cut after two bytes.
tiff("lzw-cut.tif", gray(8, 8, {259: (SHORT, 1, 5), 279: (LONG, 1, 2)}), b"\x80\x00", ifd_at=16)
# 12 bits a sample.
tiff("twelve-bit-samples.tif", gray(2, 2, {258: (SHORT, 1, 12), 279: (LONG, 1, 6)}), b"\x12" * 6, ifd_at=16)
# Width zero.
tiff("zero-width.tif", gray(0, 4), b"\x80" * 16, ifd_at=24)
# Tiled image whose tile width is zero.
tiff("zero-tile-width.tif", gray(4, 4, {322: (LONG, 1, 0), 323: (LONG, 1, 16), 324: (LONG, 1, 8),
                                          325: (LONG, 1, 16)}), b"\x80" * 16, ifd_at=24)
