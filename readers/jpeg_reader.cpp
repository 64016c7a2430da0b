// JPEG through libjpeg, from memory. libjpeg reports errors by longjmp, so
// as in the PNG reader the decoding frame owns no C++ object. Its warnings
// (corrupt data, premature end of file) are errors here: a damaged image
// would still decode, and its score would mislead.
#include <csetjmp>
#include <memory>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "image_reader.h"

namespace vamor_tool {
namespace {

// A progressive file can carry any number of scans, each a pass over the
// image's coefficients. Their cost grows with scans times blocks, so both
// are bounded: a few hundred scans of a small image are cheap, while the
// same scans over a large image would run for a minute. A well-made
// progressive file has about ten scans.
constexpr int kMaxScans = 1000;
constexpr uint64_t kMaxBlockScans = uint64_t{1} << 26;

struct JpegJob {
  jpeg_error_mgr errors;  // first member: libjpeg hands back its address
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  GreyImage* image;
  const DecodeLimits* limits;
  std::string* error;  // the header check's cause
  uint64_t blocks;     // DCT blocks of one pass over every component
  bool refused;
  bool outOfMemory;
  bool unsupportedColour;
  bool tooMuchWork;  // a valid file, refused for its cost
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
  if (!d->is_decompressor) return;
  auto* job = reinterpret_cast<JpegJob*>(cinfo->err);
  const uint64_t scans = d->input_scan_number > 0 ? d->input_scan_number : 0;
  if (scans > kMaxScans || scans * job->blocks > kMaxBlockScans) {
    job->tooMuchWork = true;
    std::snprintf(job->message, sizeof job->message,
                  "progressive JPEG refused, too much work: %llu scans over %llu blocks (at most "
                  "%d scans and %llu block passes)",
                  static_cast<unsigned long long>(scans),
                  static_cast<unsigned long long>(job->blocks), kMaxScans,
                  static_cast<unsigned long long>(kMaxBlockScans));
    std::longjmp(job->jump, 1);
  }
}

bool AllocatePixels(JpegJob* job, size_t count) {
  try {
    job->image->pixels.resize(count);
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
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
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
  const uint64_t width = cinfo->image_width, height = cinfo->image_height;
  job->blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    job->blocks +=
        uint64_t{cinfo->comp_info[c].width_in_blocks} * cinfo->comp_info[c].height_in_blocks;
  }
  // A progressive file keeps every coefficient (64 of 2 bytes a block) until
  // its last scan; a sequential one a band of rows.
  const uint64_t coefficients = cinfo->progressive_mode ? job->blocks * 128 : 0;
  const uint64_t work = width * height + coefficients + 64 * width * cinfo->num_components;
  if (!AcceptHeader(*job->limits, "JPEG", width, height, job->image->Density(), work, job->image,
                    job->error)) {
    job->refused = true;
    return false;
  }
  // There is no backing store: a file needing more than it said fails.
  cinfo->mem->max_memory_to_use = static_cast<long>(coefficients + (uint64_t{16} << 20));
  jpeg_start_decompress(cinfo);
  const size_t outWidth = cinfo->output_width;
  if (!AllocatePixels(job, outWidth * cinfo->output_height)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = job->image->pixels.data() + outWidth * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  job->image->width = static_cast<int>(cinfo->output_width);
  job->image->height = static_cast<int>(cinfo->output_height);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  // Zeroed, so that destroying it is safe even if creation itself failed.
  jpeg_decompress_struct cinfo{};
  JpegJob job{};
  job.image = image;
  job.limits = &limits;
  job.error = error;
  cinfo.err = jpeg_std_error(&job.errors);
  job.errors.error_exit = OnError;
  job.errors.emit_message = OnMessage;
  job.progress.progress_monitor = OnProgress;
  bool ok = DecodeRows(&cinfo, &job, data, size);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    if (job.refused) return false;
    *error = job.tooMuchWork         ? std::string(job.message)
             : job.outOfMemory       ? "out of memory"
             : job.unsupportedColour ? "CMYK JPEG images are not supported"
                                     : std::string("corrupt JPEG file: ") + job.message;
    return false;
  }
  image->format = "jpeg";
  return true;
}

}  // namespace vamor_tool
