#!/usr/bin/env python3
"""Write the seed corpus of every fuzz target from the test images.

usage: seed_corpus.py OUTDIR [--data DIR] [--tool PATH]

OUTDIR/<target>/ receives small inputs in the layout each target reads
(see the comment at the top of fuzz_<target>.cpp): crops of the sample
images and, when present, of the development images in DIR/fingerprints,
at their resolution, in every format and layout the readers take; headers
that claim huge images; and the WSQ files of DIR/wsq. With --tool (a built vamor), templates extracted from
the sample images seed the template decoder.
"""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read_pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 2
    if data[:2] != b"P5":
        return None
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    w, h, maxval = fields
    pos += 1
    if maxval != 255 or len(data) < pos + w * h:
        return None
    return w, h, data[pos:pos + w * h]


def crop(image, cw, ch, fx=0.5, fy=0.5):
    w, h, px = image
    cw, ch = min(cw, w), min(ch, h)
    x0 = int((w - cw) * fx)
    y0 = int((h - ch) * fy)
    return cw, ch, b"".join(px[(y0 + y) * w + x0:(y0 + y) * w + x0 + cw] for y in range(ch))


def images(data_dir):
    found = []
    for folder in (os.path.join(ROOT, "samples"), os.path.join(data_dir, "fingerprints")):
        index = os.path.join(folder, "index.tsv")
        if not os.path.isfile(index):
            continue
        for line in open(index).read().splitlines()[1:]:
            cols = line.split("\t")
            img = read_pgm(os.path.join(folder, cols[0]))
            if img:
                found.append((os.path.join(folder, cols[0]), int(cols[3]), img))
    return found


def write(outdir, target, payload):
    d = os.path.join(outdir, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(payload).hexdigest()
    with open(os.path.join(d, name), "wb") as f:
        f.write(payload)


def pgm_bytes(w, h, px, comment=b""):
    return b"P5\n" + comment + b"%d %d\n255\n" % (w, h) + px


def png_bytes(w, h, px, dpi):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + px[y * w:(y + 1) * w] for y in range(h))
    ppm = round(dpi / 0.0254)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
            chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def bmp_bytes(w, h, px, dpi):
    stride = (w + 3) // 4 * 4
    rows = b"".join(px[y * w:(y + 1) * w] + b"\0" * (stride - w) for y in reversed(range(h)))
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    offset = 14 + 40 + len(palette)
    ppm = round(dpi / 0.0254)
    return (b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), ppm, ppm, 256, 0) + palette + rows)


def tiff_bytes(w, h, px, dpi):
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, None), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, w * h),
               (282, 5, 1, None), (283, 5, 1, None), (296, 3, 1, 2)]
    ifd_size = 2 + 12 * len(entries) + 4
    rational_at = 8 + ifd_size
    pixels_at = rational_at + 8
    body = b""
    for tag, kind, count, value in entries:
        if tag == 273:
            value = pixels_at
        if tag in (282, 283):
            body += struct.pack("<HHII", tag, kind, count, rational_at)
        elif kind == 3:
            body += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            body += struct.pack("<HHII", tag, kind, count, value)
    return (b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)) + body +
            struct.pack("<I", 0) + struct.pack("<II", dpi, 1) + px)


def pnm_variants(w, h, px):
    """Plain and 16-bit PGM, PPM and PBM of one crop."""
    grey16 = b"".join(struct.pack(">H", v * 257) for v in px)
    rgb = bytes(v for v in px for _ in range(3))
    bits = b""
    for y in range(h):
        row = [1 if v < 128 else 0 for v in px[y * w:(y + 1) * w]] + [0] * 7
        bits += bytes(int("".join(map(str, row[x:x + 8])), 2) for x in range(0, w, 8))
    plain = " ".join(str(v) for v in px).encode()
    return [b"P5\n%d %d\n65535\n" % (w, h) + grey16, b"P2\n%d %d\n255\n" % (w, h) + plain + b"\n",
            b"P6\n%d %d\n255\n" % (w, h) + rgb,
            b"P3\n%d %d\n255\n" % (w, h) + " ".join(str(v) for v in rgb).encode() + b"\n",
            b"P4\n%d %d\n" % (w, h) + bits,
            b"P1\n%d %d\n" % (w, h) + b"".join(b"1" if v < 128 else b"0" for v in px) + b"\n"]


def bmp_variants(w, h, px, dpi):
    """BMP layouts beyond the 8-bit palette: 565 bit fields, 32-bit with
    alpha in a 124-byte header, RLE8, and an OS/2 1.x header."""
    ppm = round(dpi / 0.0254)
    out = []
    rows16 = b"".join(b"".join(struct.pack("<H", (v >> 3) << 11 | (v >> 2) << 5 | v >> 3)
                               for v in px[y * w:(y + 1) * w]).ljust((2 * w + 3) // 4 * 4, b"\0")
                      for y in reversed(range(h)))
    off = 14 + 40 + 12
    out.append(b"BM" + struct.pack("<IHHI", off + len(rows16), 0, 0, off) +
               struct.pack("<IiiHHIIiiII", 40, w, h, 1, 16, 3, len(rows16), ppm, ppm, 0, 0) +
               struct.pack("<III", 0xf800, 0x7e0, 0x1f) + rows16)
    rows32 = b"".join(bytes((v, v, v, 255)) for v in px)
    v5 = struct.pack("<IiiHHIIiiII", 124, w, -h, 1, 32, 3, len(rows32), ppm, ppm, 0, 0)
    v5 = (v5 + struct.pack("<IIII", 0xff0000, 0xff00, 0xff, 0xff000000)).ljust(124, b"\0")
    out.append(b"BM" + struct.pack("<IHHI", 14 + 124 + len(rows32), 0, 0, 14 + 124) + v5 + rows32)
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    rle = b""
    for y in reversed(range(h)):
        row = px[y * w:(y + 1) * w]
        x = 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and row[x + n] == row[x]:
                n += 1
            rle += bytes((n, row[x]))
            x += n
        rle += b"\0\0"
    rle += b"\0\1"
    off = 14 + 40 + len(palette)
    out.append(b"BM" + struct.pack("<IHHI", off + len(rle), 0, 0, off) +
               struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(rle), ppm, ppm, 256, 0) +
               palette + rle)
    core_palette = b"".join(bytes([i, i, i]) for i in range(256))
    stride = (w + 3) // 4 * 4
    rows = b"".join(px[y * w:(y + 1) * w] + b"\0" * (stride - w) for y in reversed(range(h)))
    off = 14 + 12 + len(core_palette)
    out.append(b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) +
               struct.pack("<IHHHH", 12, w, h, 1, 8) + core_palette + rows)
    return out


def jpeg2000_bytes(w, h, px):
    # opj_compress (Debian's libopenjp2-tools) encodes a PGM; without it no seed.
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "a.pgm"), os.path.join(tmp, "a.j2k")
        open(src, "wb").write(pgm_bytes(w, h, px))
        try:
            r = subprocess.run(["opj_compress", "-i", src, "-o", dst], capture_output=True)
        except OSError:
            return None
        return open(dst, "rb").read() if r.returncode == 0 and os.path.isfile(dst) else None


def bomb_headers():
    """Small files whose headers claim far more than the extraction takes:
    a 16384 x 16384 16-bit RGBA PNG holding one row, and a TIFF of that size
    whose Deflate strips all point at one blob."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    side = 16384
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 16, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(1 + 8 * side))) + chunk(b"IEND", b""))
    rows_per_strip = 64
    strips = side // rows_per_strip
    blob = zlib.compress(bytes(side * rows_per_strip))
    entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1),
               (273, 4, strips, None), (277, 3, 1, 1), (278, 4, 1, rows_per_strip),
               (279, 4, strips, None)]
    offsets_at = 8 + 2 + 12 * len(entries) + 4
    counts_at = offsets_at + 4 * strips
    blob_at = counts_at + 4 * strips
    body = b""
    for tag, kind, count, value in entries:
        value = offsets_at if tag == 273 else counts_at if tag == 279 else value
        body += struct.pack("<HHII", tag, kind, count, value)
    tiff = (b"II*\0" + struct.pack("<IH", 8, len(entries)) + body + struct.pack("<I", 0) +
            struct.pack("<%dI" % strips, *([blob_at] * strips)) +
            struct.pack("<%dI" % strips, *([len(blob)] * strips)) + blob)
    return [png, tiff]


def jpeg_bytes(w, h, px, dpi):
    # cjpeg (Debian's libjpeg-turbo-progs) encodes a PGM; without it no JPEG seed.
    try:
        r = subprocess.run(["cjpeg", "-quality", "90"], input=pgm_bytes(w, h, px), capture_output=True)
    except OSError:
        return None
    return r.stdout if r.returncode == 0 else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "testdata"))
    ap.add_argument("--tool")
    a = ap.parse_args()
    found = images(a.data)
    if not found:
        print("seed_corpus: no images found", file=sys.stderr)
        return 1
    counts = {}
    for path, dpi, img in found:
        # The entry: a centre crop and an off-centre crop with the border.
        for cw, ch, fx, fy in ((64, 64, 0.5, 0.5), (48, 96, 0.0, 0.3)):
            w, h, px = crop(img, cw, ch, fx, fy)
            write(a.outdir, "get_img_quality", struct.pack("<HH", w, h) + px)
            counts["get_img_quality"] = counts.get("get_img_quality", 0) + 1
        # The extraction at the image's resolution, default profile and no
        # settings, sized so that the 500 dpi image is about 64 by 64.
        side = max(16, 64 * dpi // 500)
        w, h, px = crop(img, side, side)
        write(a.outdir, "extract_template", struct.pack("<HHHBB", dpi, w, h, 0, 0) + px)
        # ... and under profile 200 (index 2) with returnScore set.
        w, h, px = crop(img, 80, 80, 0.3, 0.6)
        write(a.outdir, "extract_template",
              struct.pack("<HHHBB", 500, w, h, 2, 1) + bytes([48, 0, 9]) + px)
        counts["extract_template"] = counts.get("extract_template", 0) + 2
        # The reader: small PGM files, with and without a comment.
        w, h, px = crop(img, 24, 20)
        write(a.outdir, "pgm_reader", pgm_bytes(w, h, px))
        write(a.outdir, "pgm_reader", pgm_bytes(w, h, px, b"# crop of a test image\n"))
        counts["pgm_reader"] = counts.get("pgm_reader", 0) + 2
        # Every format of the tool's readers, with the image's resolution
        # (JPEG only where cjpeg is installed).
        w, h, px = crop(img, 40, 32)
        for encode in (png_bytes, bmp_bytes, tiff_bytes, jpeg_bytes):
            payload = encode(w, h, px, dpi)
            if payload:
                write(a.outdir, "image_reader", payload)
                counts["image_reader"] = counts.get("image_reader", 0) + 1
        write(a.outdir, "image_reader", pgm_bytes(w, h, px))
        for payload in pnm_variants(w, h, px) + bmp_variants(w, h, px, dpi):
            write(a.outdir, "image_reader", payload)
            counts["image_reader"] += 1
        payload = jpeg2000_bytes(w, h, px)
        if payload:
            write(a.outdir, "image_reader", payload)
            counts["image_reader"] += 1
    for payload in bomb_headers():
        write(a.outdir, "image_reader", payload)
        counts["image_reader"] = counts.get("image_reader", 0) + 1
    # WSQ files as stored (the fuzzer cuts the longer ones to its input limit).
    wsq_dir = os.path.join(a.data, "wsq")
    if os.path.isdir(wsq_dir):
        for name in sorted(os.listdir(wsq_dir)):
            if name.endswith(".wsq"):
                payload = open(os.path.join(wsq_dir, name), "rb").read()
                write(a.outdir, "wsq_reader", payload)
                counts["wsq_reader"] = counts.get("wsq_reader", 0) + 1
                if len(payload) < 12000:
                    write(a.outdir, "image_reader", payload)
    if a.tool:
        import tempfile
        for path, dpi, img in found:
            if os.path.dirname(path) != os.path.join(ROOT, "samples"):
                continue
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "t.bin")
                for extra in ([], ["--param", "110=1"], ["--param", "110=2"]):
                    r = subprocess.run([a.tool, "extract", path, "--dpi", str(dpi), "-o", out] + extra,
                                       capture_output=True)
                    if r.returncode == 0 and os.path.isfile(out):
                        write(a.outdir, "template_decoder", open(out, "rb").read())
                        counts["template_decoder"] = counts.get("template_decoder", 0) + 1
    print("seed corpus: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
