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

int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->message[0] == '\0') {
    char text[sizeof s->message];
    std::vsnprintf(text, sizeof text, format, args);
    const size_t prefix = std::strlen(kHandleName);
    const bool named = std::strncmp(text, kHandleName, prefix) == 0 && text[prefix] == ':' &&
                       text[prefix + 1] == ' ';
    std::snprintf(s->message, sizeof s->message, "%s", named ? text + prefix + 2 : text);
  }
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

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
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

  uint32_t width = 0, height = 0;
  TIFFGetField(tiff.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.tif, TIFFTAG_IMAGELENGTH, &height);
  if (!ImageSizeAccepted(width, height)) return fail("TIFF image size out of range");
  char why[1024] = {};
  if (TIFFRGBAImageOK(tiff.tif, why) != 1) {
    *error = std::string("unsupported TIFF image: ") + why;
    return false;
  }
  const size_t count = static_cast<size_t>(width) * height;
  // Uninitialised on purpose: see the PNG reader.
  std::unique_ptr<uint32_t[]> raster(new uint32_t[count]);
  if (TIFFReadRGBAImageOriented(tiff.tif, width, height, raster.get(), ORIENTATION_TOPLEFT, 1) !=
      1) {
    return fail("corrupt or truncated TIFF file");
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->dpi = TiffDpi(tiff.tif, &image->dpiUnitless);
  image->format = "tiff";
  image->pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = raster[i];
    // Associated alpha: the colour is already weighted, white fills the rest.
    unsigned grey = LumaOf(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) + (255 - TIFFGetA(p));
    image->pixels[i] = static_cast<uint8_t>(grey > 255 ? 255 : grey);
  }
  return true;
}

}  // namespace vamor_tool
