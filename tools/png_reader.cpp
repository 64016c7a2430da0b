// PNG through libpng. libpng reports errors by longjmp, so the part that
// calls it keeps no C++ object of its own: everything it fills lives in a
// PngJob owned by the caller, and nothing unwinds across libpng's frames.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "grey_conversion.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

struct PngJob {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[200];  // libpng's last error
  GreyImage* image;
  // Decoded 8-bit samples. Left uninitialised: a file that claims a large
  // size but holds little data then costs only the pages actually written.
  std::unique_ptr<png_byte[]> samples;
  std::unique_ptr<png_bytep[]> rows;
  bool tooLarge;
  bool outOfMemory;
  bool truncated;
};

void OnError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->size - job->pos) {
    job->truncated = true;
    png_error(png, "file ends early");
  }
  std::memcpy(out, job->data + job->pos, length);
  job->pos += length;
}

// Sized here, outside the decoding frame, so bad_alloc never meets libpng.
bool AllocateSamples(PngJob* job, size_t rowBytes, int height) {
  try {
    job->samples.reset(new png_byte[rowBytes * static_cast<size_t>(height)]);
    job->rows.reset(new png_bytep[static_cast<size_t>(height)]);
    for (int y = 0; y < height; ++y) job->rows[y] = job->samples.get() + rowBytes * y;
    return true;
  } catch (const std::bad_alloc&) {
    job->outOfMemory = true;
    return false;
  }
}

// Returns the number of 8-bit channels per pixel, 0 on failure.
int DecodeSamples(png_structp png, png_infop info, PngJob* job) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_read_fn(png, job, ReadBytes);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (!ImageSizeAccepted(width, height)) {
    job->tooLarge = true;
    return 0;
  }
  int colourType = png_get_color_type(png, info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // 16-bit samples keep their high byte, as in the TIFF reader.
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  png_uint_32 xPerMetre = 0, yPerMetre = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) && xPerMetre > 0) {
    if (unit != PNG_RESOLUTION_METER) {
      job->image->dpiUnitless = true;
    } else if (xPerMetre < 100000000) {
      job->image->dpi = static_cast<int>((static_cast<uint64_t>(xPerMetre) * 254 + 5000) / 10000);
    }
  }
  job->image->width = static_cast<int>(width);
  job->image->height = static_cast<int>(height);
  if (!AllocateSamples(job, png_get_rowbytes(png, info), static_cast<int>(height))) return 0;
  png_read_image(png, job->rows.get());
  png_read_end(png, nullptr);
  return png_get_channels(png, info);
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  PngJob job{data, size, 0, {}, image, nullptr, nullptr, false, false, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  image->dpi = 0;
  int channels = DecodeSamples(png, info, &job);
  png_destroy_read_struct(&png, &info, nullptr);
  if (channels == 0) {
    *error = job.tooLarge      ? "PNG image size out of range"
             : job.outOfMemory ? "out of memory"
             : job.truncated   ? "truncated PNG file"
                               : std::string("corrupt PNG file: ") + job.message;
    return false;
  }
  image->format = "png";
  image->pixels.resize(static_cast<size_t>(image->width) * image->height);
  SamplesToGrey(job.samples.get(), channels, image->pixels.size(), image->pixels.data());
  return true;
}

}  // namespace vamor_tool
