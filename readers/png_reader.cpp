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
  const DecodeLimits* limits;
  std::string* error;  // the header check's cause
  // Decoded 8-bit samples: one row, or every row of an interlaced image,
  // whose passes revisit each row. Left uninitialised: a file that claims a
  // large size but holds little data then costs only the pages written.
  std::unique_ptr<png_byte[]> samples;
  std::unique_ptr<png_bytep[]> rows;
  bool refused;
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
bool Allocate(PngJob* job, size_t rowBytes, size_t rowCount, size_t pixels) {
  try {
    job->samples.reset(new png_byte[rowBytes * rowCount]);
    job->rows.reset(new png_bytep[rowCount]);
    for (size_t y = 0; y < rowCount; ++y) job->rows[y] = job->samples.get() + rowBytes * y;
    job->image->pixels.resize(pixels);
    return true;
  } catch (const std::bad_alloc&) {
    job->outOfMemory = true;
    return false;
  }
}

// Decodes into job->image->pixels; false on failure.
bool DecodeRows(png_structp png, png_infop info, PngJob* job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, job, ReadBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  int colourType = png_get_color_type(png, info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // 16-bit samples keep their high byte, as in the TIFF reader.
  png_set_strip_16(png);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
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
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t rowCount = interlaced ? height : 1;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // The result, the sample rows, and libpng's own two rows of up to 8 bytes
  // a pixel.
  const uint64_t work = pixels + uint64_t{rowBytes} * rowCount + 16 * uint64_t{width};
  if (!AcceptHeader(*job->limits, "PNG", width, height, job->image->Density(), work, job->image,
                    job->error)) {
    job->refused = true;
    return false;
  }
  job->image->width = static_cast<int>(width);
  job->image->height = static_cast<int>(height);
  if (!Allocate(job, rowBytes, rowCount, pixels)) return false;
  const int channels = png_get_channels(png, info);
  uint8_t* out = job->image->pixels.data();
  if (interlaced) {
    png_read_image(png, job->rows.get());
    for (size_t y = 0; y < height; ++y) {
      SamplesToGrey(job->rows[y], channels, width, out + y * width);
    }
  } else {
    for (size_t y = 0; y < height; ++y) {
      png_read_row(png, job->samples.get(), nullptr);
      SamplesToGrey(job->samples.get(), channels, width, out + y * width);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  PngJob job{data, size, 0, {}, image, &limits, error, nullptr, nullptr, false, false, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  // What libpng allocates besides the rows the reservation counts, bounded
  // whatever the library was built with: the size within the readers'
  // bounds, each ancillary chunk (decompressed text or profile) at most
  // 8 MiB, at most 1000 of them kept.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, png_alloc_size_t{8} << 20);
  const bool ok = DecodeRows(png, info, &job);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (job.refused) return false;
    *error = job.outOfMemory ? "out of memory"
             : job.truncated ? "truncated PNG file"
                             : std::string("corrupt PNG file: ") + job.message;
    return false;
  }
  image->format = "png";
  return true;
}

}  // namespace vamor_tool
