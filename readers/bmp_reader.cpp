// BMP, every layout in use: Windows headers of 40 to 124 bytes and OS/2
// headers of 12 and 16 to 64 bytes; 1, 4 and 8 bits through a palette, RLE4
// and RLE8; 16, 24 and 32 bits, BI_BITFIELDS masks with or without alpha;
// rows bottom-up or top-down. Written here because no Debian library covers
// these layouts (Leptonica refuses bit masks, stb_image RLE) while reading a
// row at a time and reporting the density; the format is small and fixed.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "grey_conversion.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

uint32_t U16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One channel of a bit-field pixel: where its mask sits and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // largest value, 0 for an absent channel
  bool Set(uint32_t m) {
    mask = m;
    if (m == 0) return true;
    shift = 0;
    while (((m >> shift) & 1) == 0) ++shift;
    max = m >> shift;
    return (max & (max + 1)) == 0;  // contiguous bits only
  }
  // The channel as 0..255, rounded (an 8-bit channel keeps its value).
  unsigned Of(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<unsigned>((uint64_t{(pixel & mask) >> shift} * 255 + max / 2) / max);
  }
};

struct BmpHeader {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  unsigned bits = 0;
  uint32_t compression = kRgb;
  int64_t pixelsPerMetre = 0;
  uint32_t dataOffset = 0;
  Channel red, green, blue, alpha;
  uint8_t palette[256] = {};  // grey of each palette entry
};

bool Unsupported(std::string* error, const std::string& what) {
  *error = "unsupported BMP variant (" + what + ")";
  return false;
}

bool Corrupt(std::string* error, const std::string& what) {
  *error = "corrupt or truncated BMP file: " + what;
  return false;
}

bool ParseHeader(const uint8_t* data, size_t size, BmpHeader* h, std::string* error) {
  if (size < 18) return Corrupt(error, "header truncated");
  h->dataOffset = U32(data + 10);
  const uint32_t infoSize = U32(data + 14);
  const uint8_t* info = data + 14;
  if (infoSize < 12 || infoSize > size - 14) return Corrupt(error, "header truncated");
  const bool core = infoSize == 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
  const bool windows =
      infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
  if (!core && !windows && (infoSize < 16 || infoSize > 64)) {
    return Unsupported(error, "header of " + std::to_string(infoSize) + " bytes");
  }
  unsigned planes = 0;
  if (core) {
    h->width = U16(info + 4);
    h->height = U16(info + 6);
    planes = U16(info + 8);
    h->bits = U16(info + 10);
  } else {
    h->width = static_cast<int32_t>(U32(info + 4));
    const int32_t height = static_cast<int32_t>(U32(info + 8));
    h->topDown = height < 0;
    h->height = h->topDown ? -static_cast<int64_t>(height) : height;
    planes = U16(info + 12);
    h->bits = U16(info + 14);
    // OS/2 2.x headers may end after any field; the missing ones are zero.
    auto field = [&](uint32_t at) { return at + 4 <= infoSize ? U32(info + at) : 0; };
    h->compression = field(16);
    h->pixelsPerMetre = static_cast<int32_t>(field(24));
    if (!windows && h->compression != kRgb && h->compression != kRle8 && h->compression != kRle4) {
      return Unsupported(error, "OS/2 compression " + std::to_string(h->compression));
    }
  }
  if (planes != 1) return Corrupt(error, std::to_string(planes) + " planes");
  const unsigned b = h->bits;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
    return Unsupported(error, std::to_string(b) + " bits per pixel");
  }
  const uint32_t c = h->compression;
  const bool fits = c == kRgb || (c == kRle8 && b == 8) || (c == kRle4 && b == 4) ||
                    ((c == kBitFields || c == kAlphaBitFields) && (b == 16 || b == 32));
  if (!fits) {
    const char* names[] = {"RGB", "RLE8", "RLE4", "BITFIELDS", "JPEG", "PNG", "ALPHABITFIELDS"};
    return Unsupported(error, (c < 7 ? std::string(names[c]) : "compression " + std::to_string(c)) +
                                  " with " + std::to_string(b) + " bits per pixel");
  }
  if ((c == kRle8 || c == kRle4) && h->topDown) return Unsupported(error, "top-down RLE");

  // Colour layout: masks after a 40-byte header, inside the longer ones.
  size_t tableAt = 14 + infoSize;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (c == kBitFields || c == kAlphaBitFields) {
    const int count = c == kAlphaBitFields ? 4 : 3;
    if (infoSize == 40) {
      if (size < tableAt + 4 * count) return Corrupt(error, "bit masks truncated");
      for (int i = 0; i < count; ++i) masks[i] = U32(data + tableAt + 4 * i);
      tableAt += 4 * count;
    } else {
      for (uint32_t i = 0; i < 4 && 44 + 4 * i <= infoSize; ++i) masks[i] = U32(info + 40 + 4 * i);
    }
  } else if (b == 16) {
    masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
  } else if (b >= 24) {
    masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff;
  }
  if (!h->red.Set(masks[0]) || !h->green.Set(masks[1]) || !h->blue.Set(masks[2]) ||
      !h->alpha.Set(masks[3])) {
    return Unsupported(error, "bit masks that are not contiguous");
  }
  if (b <= 8) {
    const size_t entrySize = core ? 3 : 4;
    uint32_t used = core ? 0 : (infoSize >= 36 ? U32(info + 32) : 0);
    const uint32_t full = 1u << b;
    if (used == 0 || used > full) used = full;
    // Some writers state a longer table than they store; read what is there,
    // up to where the pixels start and never past the end of the file.
    const size_t end = h->dataOffset > tableAt ? std::min<size_t>(h->dataOffset, size) : size;
    for (uint32_t i = 0; i < used && tableAt + entrySize * (i + 1) <= end; ++i) {
      const uint8_t* e = data + tableAt + entrySize * i;
      h->palette[i] = LumaOf(e[2], e[1], e[0]);
    }
  }
  if (h->dataOffset >= size) return Corrupt(error, "no pixel data");
  return true;
}

// Rows of a palette, 16-, 24- or 32-bit image, as stored.
void ConvertRow(const BmpHeader& h, const uint8_t* in, int64_t width, uint8_t* out) {
  const unsigned b = h.bits;
  if (b <= 8) {
    const unsigned perByte = 8 / b, mask = (1u << b) - 1;
    for (int64_t x = 0; x < width; ++x) {
      const unsigned shift = 8 - b * (x % perByte + 1);
      out[x] = h.palette[(in[x / perByte] >> shift) & mask];
    }
    return;
  }
  const unsigned bytes = b / 8;
  for (int64_t x = 0; x < width; ++x, in += bytes) {
    const uint32_t p = bytes == 2   ? U16(in)
                       : bytes == 3 ? (in[0] | (in[1] << 8) | (in[2] << 16))
                                    : U32(in);
    const uint8_t grey = LumaOf(h.red.Of(p), h.green.Of(p), h.blue.Of(p));
    out[x] = h.alpha.max != 0 ? OverWhite(grey, h.alpha.Of(p)) : grey;
  }
}

// Decodes RLE4 or RLE8 into palette indices, rows bottom-up as stored;
// pixels the stream skips keep index 0.
bool DecodeRle(const BmpHeader& h, const uint8_t* data, size_t size, uint8_t* indices,
               std::string* error) {
  const bool four = h.compression == kRle4;
  const int64_t w = h.width, rows = h.height;
  size_t pos = h.dataOffset;
  int64_t x = 0, y = 0;
  // Pixels past the end of a row are dropped unwritten, so the work stays
  // within the image however long the runs the stream claims.
  auto put = [&](unsigned index) {
    if (x < w && y < rows) indices[y * w + x] = static_cast<uint8_t>(index);
    ++x;
  };
  while (y < rows) {
    if (size - pos < 2) return Corrupt(error, "RLE data ends early");
    const unsigned count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {  // a run of `count` pixels
      const unsigned inRow = x >= w ? 0 : static_cast<unsigned>(std::min<int64_t>(count, w - x));
      for (unsigned i = 0; i < inRow; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
      x += count - inRow;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (size - pos < 2) return Corrupt(error, "RLE data ends early");
      x += data[pos], y += data[pos + 1];
      pos += 2;
    } else {  // `value` literal pixels, padded to 16 bits
      const size_t bytes = four ? (value + 1) / 2 : value;
      const size_t padded = (bytes + 1) & ~size_t{1};
      if (size - pos < padded) return Corrupt(error, "RLE data ends early");
      for (unsigned i = 0; i < value; ++i) {
        const uint8_t byte = data[pos + (four ? i / 2 : i)];
        put(four ? (i % 2 ? byte & 15 : byte >> 4) : byte);
      }
      pos += padded;
    }
  }
  return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  BmpHeader h;
  if (!ParseHeader(data, size, &h, error)) return false;
  if (!ImageSizeAccepted(h.width, h.height)) {
    *error = "BMP image size out of range";
    return false;
  }
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
  if (!rle && (h.height > INT32_MAX || stride * h.height > size - h.dataOffset)) {
    *error = "truncated BMP file";
    return false;
  }
  FileDensity density;
  if (h.pixelsPerMetre > 0 && h.pixelsPerMetre < 100000000) {
    density.dpi = static_cast<int>((static_cast<uint64_t>(h.pixelsPerMetre) * 254 + 5000) / 10000);
  }
  image->dpi = density.dpi;
  const uint64_t pixels = static_cast<uint64_t>(h.width) * h.height;
  if (!AcceptHeader(limits, "BMP", h.width, h.height, density, pixels * (rle ? 2 : 1), image,
                    error)) {
    return false;
  }
  const size_t w = static_cast<size_t>(h.width), rows = static_cast<size_t>(h.height);
  image->pixels.resize(w * rows);
  uint8_t* out = image->pixels.data();
  if (rle) {
    std::unique_ptr<uint8_t[]> indices(new uint8_t[w * rows]());
    if (!DecodeRle(h, data, size, indices.get(), error)) return false;
    for (size_t y = 0; y < rows; ++y) {
      const uint8_t* in = indices.get() + (rows - 1 - y) * w;
      for (size_t x = 0; x < w; ++x) out[y * w + x] = h.palette[in[x]];
    }
  } else {
    for (size_t y = 0; y < rows; ++y) {
      const size_t stored = h.topDown ? y : rows - 1 - y;
      ConvertRow(h, data + h.dataOffset + stored * stride, h.width, out + y * w);
    }
  }
  image->width = static_cast<int>(w);
  image->height = static_cast<int>(rows);
  image->format = "bmp";
  return true;
}

}  // namespace vamor_tool
