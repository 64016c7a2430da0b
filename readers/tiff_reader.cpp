// TIFF through libtiff, from memory. TIFFReadRGBAImage covers every
// photometric interpretation, bit depth, palette and compression libtiff
// knows; its 8-bit RGBA output carries associated alpha.
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "grey_conversion.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

struct TiffSource {
  const uint8_t* data;
  toff_t size;
  toff_t pos;
  char message[200];  // first error libtiff reported
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
  auto* s = static_cast<TiffSource*>(handle);
  if (length < 0) return -1;
  toff_t n = static_cast<toff_t>(length);
  if (s->pos >= s->size) return 0;
  if (n > s->size - s->pos) n = s->size - s->pos;
  std::memcpy(out, s->data + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
  // Seeking past the end is allowed; reads there return nothing.
  s->pos = base + offset;
  return s->pos;
}

int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->size;
}
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// The name libtiff puts in front of many of its messages.
constexpr const char* kHandleName = "image";

// Keeps the latest error: libtiff also reports trouble it recovers from
// (a tag it drops), and the message that matters is the one raised by the
// call that failed. The caller clears it before each step.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<TiffSource*>(user);
  char text[sizeof s->message];
  std::vsnprintf(text, sizeof text, format, args);
  const size_t prefix = std::strlen(kHandleName);
  const bool named = std::strncmp(text, kHandleName, prefix) == 0 && text[prefix] == ':' &&
                     text[prefix + 1] == ' ';
  std::snprintf(s->message, sizeof s->message, "%s", named ? text + prefix + 2 : text);
  return 1;  // handled: the process-wide handler stays silent
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Resolution in dots per inch from XResolution and ResolutionUnit; 0 when
// the file states none or a value that is no resolution. *unitless is set
// when the unit is "none" (an aspect ratio only).
int TiffDpi(TIFF* tif, bool* unitless) {
  float xResolution = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) != 1) return 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  *unitless = unit == RESUNIT_NONE && xResolution > 0;
  double dpi = unit == RESUNIT_INCH         ? xResolution
               : unit == RESUNIT_CENTIMETER ? xResolution * 2.54
                                            : 0.0;
  if (!(dpi >= 1 && dpi < 1e6)) return 0;
  return static_cast<int>(std::lround(dpi));
}

// 8-bit grey or RGB in strips, top row first (the common fingerprint
// TIFFs): read a row at a time through libtiff's scanline interface, with no
// 32-bit raster. Returns the samples per pixel, 0 for every other layout.
int PlainSamples(TIFF* tif) {
  uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, extra = 0;
  uint16_t orientation = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return 0;
  if (TIFFIsTiled(tif) || bits != 8 || extra != 0 || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT) {
    return 0;
  }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (grey && samples == 1) return 1;
  if (photometric == PHOTOMETRIC_RGB && samples == 3) return 3;
  return 0;
}

bool ReadPlainRows(TIFF* tif, uint32_t width, uint32_t height, int samples, uint8_t* out) {
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> colour(samples == 3 ? static_cast<size_t>(TIFFScanlineSize64(tif)) : 0);
  if (samples == 3 && colour.size() < size_t{3} * width) return false;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * width;
    if (TIFFReadScanline(tif, samples == 3 ? colour.data() : row, y, 0) != 1) return false;
    if (samples == 3) {
      SamplesToGrey(colour.data(), 3, width, row);
    } else if (photometric == PHOTOMETRIC_MINISWHITE) {
      for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
  }
  return true;
}

// One RGBA pixel as grey. Associated alpha: the colour is already
// weighted, white fills the rest.
uint8_t GreyOf(uint32_t p) {
  unsigned grey = LumaOf(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) + (255 - TIFFGetA(p));
  return static_cast<uint8_t>(grey > 255 ? 255 : grey);
}

struct RgbaEnd {
  TIFFRGBAImage* image;
  ~RgbaEnd() { TIFFRGBAImageEnd(image); }
};

// Rows decoded together by the RGBA path: a strip or a row of tiles, so no
// strip is decoded twice. Files whose orientation flips the image go whole.
uint32_t RowsPerChunk(TIFF* tif, uint32_t height) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT) return height;
  uint32_t rows = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  return rows == 0 || rows > height ? height : rows;
}

// Every other layout through libtiff's RGBA interface, a chunk of rows at a time.
bool ReadRgbaRows(TIFF* tif, uint32_t width, uint32_t height, uint32_t chunk, uint32_t* raster,
                  uint8_t* out, char* why) {
  TIFFRGBAImage rgba;
  if (TIFFRGBAImageBegin(&rgba, tif, 1, why) != 1) return false;
  RgbaEnd end{&rgba};
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  for (uint32_t row = 0; row < height; row += chunk) {
    const uint32_t rows = height - row < chunk ? height - row : chunk;
    rgba.row_offset = static_cast<int>(row);
    rgba.col_offset = 0;
    if (TIFFRGBAImageGet(&rgba, raster, width, rows) != 1) return false;
    uint8_t* dst = out + static_cast<size_t>(row) * width;
    for (size_t i = 0, n = static_cast<size_t>(rows) * width; i < n; ++i)
      dst[i] = GreyOf(raster[i]);
  }
  return true;
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  // Warnings about unknown tags and the like would otherwise go to stderr
  // from libtiff's process-wide handlers.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
  });

  TiffSource source{data, static_cast<toff_t>(size), 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  // "m": no memory mapping, every read goes through ReadProc and its bounds.
  TiffCloser tiff{TIFFClientOpenExt(kHandleName, "rm", &source, ReadProc, WriteProc, SeekProc,
                                    CloseProc, SizeProc, MapProc, UnmapProc, options.get())};
  auto fail = [&](const char* what) {
    *error = std::string(what) + (source.message[0] ? std::string(": ") + source.message : "");
    return false;
  };
  if (tiff.tif == nullptr) return fail("corrupt or truncated TIFF file");
  source.message[0] = '\0';  // what opening reported and recovered from is past

  uint32_t width = 0, height = 0;
  TIFFGetField(tiff.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.tif, TIFFTAG_IMAGELENGTH, &height);
  image->dpi = TiffDpi(tiff.tif, &image->dpiUnitless);
  const int plain = PlainSamples(tiff.tif);
  const bool grey = plain != 0;  // read row by row
  const uint32_t chunk = grey ? 1 : RowsPerChunk(tiff.tif, height);
  if (!ImageSizeAccepted(width, height)) return fail("TIFF image size out of range");
  char why[1024] = {};
  if (!grey && TIFFRGBAImageOK(tiff.tif, why) != 1) {
    *error = std::string("unsupported TIFF image: ") + why;
    return false;
  }
  // The result, the raster of one chunk, and libtiff's buffer of a strip or tile.
  uint64_t native = 0;
  if (TIFFIsTiled(tiff.tif)) {
    native = static_cast<uint64_t>(TIFFTileSize64(tiff.tif));
  } else {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    native = static_cast<uint64_t>(TIFFScanlineSize64(tiff.tif)) * rowsPerStrip;
  }
  const uint64_t pixels = uint64_t{width} * height;
  const uint64_t raster = grey ? 0 : uint64_t{width} * chunk * 4;
  if (!AcceptHeader(limits, "TIFF", width, height, image->Density(), pixels + raster + native,
                    image, error)) {
    return false;
  }
  image->pixels.resize(static_cast<size_t>(pixels));
  std::unique_ptr<uint32_t[]> chunkRaster;
  // Uninitialised on purpose: see the PNG reader.
  if (!grey) chunkRaster.reset(new uint32_t[static_cast<size_t>(raster / 4)]);
  source.message[0] = '\0';
  const bool read = grey ? ReadPlainRows(tiff.tif, width, height, plain, image->pixels.data())
                         : ReadRgbaRows(tiff.tif, width, height, chunk, chunkRaster.get(),
                                        image->pixels.data(), why);
  if (!read) {
    if (source.message[0] == '\0' && why[0] != '\0') {
      *error = std::string("unsupported TIFF image: ") + why;
      return false;
    }
    return fail("corrupt or truncated TIFF file");
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->format = "tiff";
  const tdir_t pages = TIFFNumberOfDirectories(tiff.tif);
  if (pages > 1) {
    image->warning = "multipage TIFF: first of " + std::to_string(pages) + " pages read";
  }
  return true;
}

}  // namespace vamor_tool
