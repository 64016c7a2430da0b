// JPEG through libjpeg, from memory. libjpeg reports errors by longjmp, so
// as in the PNG reader the decoding frame owns no C++ object. Its warnings
// (corrupt data, premature end of file) are errors here: a damaged image
// would still decode, and its score would mislead.
#include <csetjmp>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "image_reader.h"

namespace vamor_tool {
namespace {

// A progressive file can carry any number of scans, each a full pass over
// the image; past this many the file is taken as hostile.
constexpr int kMaxScans = 1000;

struct JpegJob {
  jpeg_error_mgr errors;  // first member: libjpeg hands back its address
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  GreyImage* image;
  std::unique_ptr<uint8_t[]> pixels;
  bool tooLarge;
  bool outOfMemory;
  bool unsupportedColour;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, job->message);
  std::longjmp(job->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnError(cinfo);  // a warning: corrupt data
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) {
    auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
    std::snprintf(job->message, sizeof job->message, "more than %d scans", kMaxScans);
    std::longjmp(job->jump, 1);
  }
}

bool AllocatePixels(JpegJob* job, size_t count) {
  try {
    job->pixels.reset(new uint8_t[count]);
    return true;
  } catch (const std::bad_alloc&) {
    job->outOfMemory = true;
    return false;
  }
}

bool DecodeRows(jpeg_decompress_struct* cinfo, JpegJob* job, const uint8_t* data, size_t size) {
  if (setjmp(job->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->progress = &job->progress;
  // Bounds the coefficient buffers of progressive files; there is no
  // backing store, so a file needing more fails instead of growing.
  cinfo->mem->max_memory_to_use = 1L << 30;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (!ImageSizeAccepted(cinfo->image_width, cinfo->image_height)) {
    job->tooLarge = true;
    return false;
  }
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    job->unsupportedColour = true;
    return false;
  }
  // The luma channel of YCbCr is the grey image; libjpeg computes it for RGB.
  cinfo->out_color_space = JCS_GRAYSCALE;
  if (cinfo->saw_JFIF_marker && cinfo->X_density > 0) {
    if (cinfo->density_unit == 1) job->image->dpi = cinfo->X_density;
    if (cinfo->density_unit == 2) job->image->dpi = (cinfo->X_density * 254 + 50) / 100;
    if (cinfo->density_unit == 0) job->image->dpiUnitless = true;
  }
  jpeg_start_decompress(cinfo);
  const size_t width = cinfo->output_width;
  if (!AllocatePixels(job, width * cinfo->output_height)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = job->pixels.get() + width * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  job->image->width = static_cast<int>(cinfo->output_width);
  job->image->height = static_cast<int>(cinfo->output_height);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  // Zeroed, so that destroying it is safe even if creation itself failed.
  jpeg_decompress_struct cinfo{};
  JpegJob job{};
  job.image = image;
  cinfo.err = jpeg_std_error(&job.errors);
  job.errors.error_exit = OnError;
  job.errors.emit_message = OnMessage;
  job.progress.progress_monitor = OnProgress;
  image->dpi = 0;
  bool ok = DecodeRows(&cinfo, &job, data, size);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    *error = job.tooLarge            ? "JPEG image size out of range"
             : job.outOfMemory       ? "out of memory"
             : job.unsupportedColour ? "CMYK JPEG images are not supported"
                                     : std::string("corrupt JPEG file: ") + job.message;
    return false;
  }
  image->format = "jpeg";
  image->pixels.assign(job.pixels.get(),
                       job.pixels.get() + static_cast<size_t>(image->width) * image->height);
  return true;
}

}  // namespace vamor_tool
