// BMP through Leptonica, which checks the header against the data it holds
// and turns pixels per metre into pixels per inch.
#include <leptonica/allheaders.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "grey_conversion.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

// Leptonica reports through one process-wide handler; each thread keeps the
// last message of its own call.
thread_local std::string leptonicaMessage;

void CaptureMessage(const char* text) {
  leptonicaMessage = text;
  while (!leptonicaMessage.empty() &&
         (leptonicaMessage.back() == '\n' || leptonicaMessage.back() == ' ')) {
    leptonicaMessage.pop_back();
  }
}

struct PixFree {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  static std::once_flag handler;
  std::call_once(handler, [] { leptSetStderrHandler(CaptureMessage); });
  leptonicaMessage.clear();

  PixPtr pix(pixReadMemBmp(data, size));
  if (!pix) {
    std::string cause = leptonicaMessage;
    // "Error in pixReadMemBmp: cause" -> "cause"
    size_t colon = cause.find(": ");
    if (colon != std::string::npos) cause = cause.substr(colon + 2);
    *error = "corrupt or truncated BMP file" + (cause.empty() ? "" : ": " + cause);
    return false;
  }
  const int width = pixGetWidth(pix.get());
  const int height = pixGetHeight(pix.get());
  if (!ImageSizeAccepted(width, height)) {
    *error = "BMP image size out of range";
    return false;
  }
  // Every depth and palette becomes 32-bit RGB(A); grey then comes from the
  // shared conversion.
  PixPtr rgb(pixGetDepth(pix.get()) == 32 ? pixClone(pix.get()) : pixConvertTo32(pix.get()));
  if (!rgb) {
    *error = "out of memory";
    return false;
  }
  const bool alpha = pixGetSpp(rgb.get()) == 4;
  image->width = width;
  image->height = height;
  image->dpi = pixGetXRes(pix.get()) > 0 ? pixGetXRes(pix.get()) : 0;
  image->format = "bmp";
  image->pixels.resize(static_cast<size_t>(width) * height);
  const int wordsPerLine = pixGetWpl(rgb.get());
  const l_uint32* line = pixGetData(rgb.get());
  for (int y = 0; y < height; ++y, line += wordsPerLine) {
    uint8_t* out = image->pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      l_int32 r, g, b;
      extractRGBValues(line[x], &r, &g, &b);
      uint8_t grey = LumaOf(r, g, b);
      out[x] = alpha ? OverWhite(grey, (line[x] >> L_ALPHA_SHIFT) & 0xff) : grey;
    }
  }
  return true;
}

}  // namespace vamor_tool
