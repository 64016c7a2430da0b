// JPEG 2000, as a JP2 file or a bare codestream, through OpenJPEG. The
// size comes from the codestream's SIZ segment, read here before OpenJPEG
// sees the file, so that a header claiming a huge image or millions of
// tiles is refused before any allocation; the resolution comes from the
// JP2 capture resolution box, which OpenJPEG does not report.
#include <openjpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "grey_conversion.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

uint32_t Be16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// One box of a JP2 file: its type and contents.
struct Box {
  uint32_t type = 0;
  const uint8_t* body = nullptr;
  size_t size = 0;
};

constexpr uint32_t Type(const char (&name)[5]) {
  return (static_cast<uint32_t>(name[0]) << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}

// The box at *pos of data[0, size), moving *pos past it; false at the end
// or on a box that does not fit.
bool NextBox(const uint8_t* data, size_t size, size_t* pos, Box* box) {
  if (size - *pos < 8) return false;
  const uint8_t* p = data + *pos;
  uint64_t length = Be32(p);
  size_t header = 8;
  if (length == 1) {
    if (size - *pos < 16) return false;
    length = (uint64_t{Be32(p + 8)} << 32) | Be32(p + 12);
    header = 16;
  } else if (length == 0) {
    length = size - *pos;  // the last box runs to the end
  }
  if (length < header || length > size - *pos) return false;
  box->type = Be32(p + 4);
  box->body = p + header;
  box->size = static_cast<size_t>(length) - header;
  *pos += static_cast<size_t>(length);
  return true;
}

bool FindBox(const uint8_t* data, size_t size, uint32_t type, Box* found) {
  size_t pos = 0;
  Box box;
  while (NextBox(data, size, &pos, &box)) {
    if (box.type == type) {
      *found = box;
      return true;
    }
  }
  return false;
}

// Horizontal capture resolution of a JP2 header box in dots per inch, 0
// when none is stated.
int CaptureDpi(const Box& header) {
  Box res, resc;
  if (!FindBox(header.body, header.size, Type("res "), &res) ||
      !FindBox(res.body, res.size, Type("resc"), &resc) || resc.size < 10) {
    return 0;
  }
  const uint32_t numerator = Be16(resc.body + 4), denominator = Be16(resc.body + 6);
  const int exponent = static_cast<int8_t>(resc.body[9]);
  if (numerator == 0 || denominator == 0 || exponent < -10 || exponent > 10) return 0;
  const double dpi = numerator / static_cast<double>(denominator) * std::pow(10.0, exponent) *
                     0.0254;  // per metre to per inch
  return dpi >= 1 && dpi < 1e6 ? static_cast<int>(std::lround(dpi)) : 0;
}

// The image and tile grid the SIZ segment states.
struct SizSegment {
  uint64_t width = 0, height = 0, tiles = 0;
  uint32_t components = 0;
};

bool ReadSiz(const uint8_t* stream, size_t size, SizSegment* siz) {
  // SOC, then SIZ: Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz.
  if (size < 4 + 38 + 2 || Be16(stream) != 0xff4f || Be16(stream + 2) != 0xff51) return false;
  const uint8_t* s = stream + 6;
  const uint64_t x = Be32(s + 2), y = Be32(s + 6), x0 = Be32(s + 10), y0 = Be32(s + 14);
  const uint64_t tw = Be32(s + 18), th = Be32(s + 22), tx0 = Be32(s + 26), ty0 = Be32(s + 30);
  if (x <= x0 || y <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0) return false;
  siz->width = x - x0;
  siz->height = y - y0;
  siz->tiles = ((x - tx0 + tw - 1) / tw) * ((y - ty0 + th - 1) / th);
  siz->components = Be16(s + 34);
  return true;
}

struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T length, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = length < m->size - m->pos ? length : m->size - m->pos;
  std::memcpy(out, m->data + m->pos, n);
  m->pos += n;
  return n;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T length, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (length < 0) {
    if (static_cast<size_t>(-length) > m->pos) return -1;
    m->pos -= static_cast<size_t>(-length);
    return length;
  }
  const size_t n = static_cast<size_t>(length) < m->size - m->pos ? static_cast<size_t>(length)
                                                                  : m->size - m->pos;
  m->pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (offset < 0 || static_cast<uint64_t>(offset) > m->size) return OPJ_FALSE;
  m->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// OpenJPEG's messages end in a line break; the first error names the cause.
void OnError(const char* message, void* user) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) text->assign(message);
}
void OnQuiet(const char*, void*) {}

struct CodecFree {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamFree {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageFree {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// A component's sample as 8 bits: signed samples are offset to unsigned,
// deeper ones keep their high bits.
uint8_t Sample8(const opj_image_comp_t& c, size_t i) {
  int64_t v = c.data[i];
  if (c.sgnd) v += int64_t{1} << (c.prec - 1);
  if (c.prec > 8) v >>= c.prec - 8;
  if (c.prec < 8) v = v * 255 / ((int64_t{1} << c.prec) - 1);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

bool DecodeJp2(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  const bool jp2 = size >= 12 && Be32(data + 4) == Type("jP  ");
  const uint8_t* stream = data;
  size_t streamSize = size;
  if (jp2) {
    Box header, codestream;
    if (FindBox(data, size, Type("jp2h"), &header)) image->dpi = CaptureDpi(header);
    if (!FindBox(data, size, Type("jp2c"), &codestream)) {
      *error = "corrupt JPEG 2000 file: no codestream box";
      return false;
    }
    stream = codestream.body;
    streamSize = codestream.size;
  }
  SizSegment siz;
  if (!ReadSiz(stream, streamSize, &siz)) {
    *error = "corrupt JPEG 2000 file: no valid SIZ segment";
    return false;
  }
  // OpenJPEG keeps a record of some kilobytes for every tile and 32 bits a
  // sample for every component.
  const uint64_t pixels = siz.width * siz.height;
  if (!ImageSizeAccepted(static_cast<int64_t>(siz.width), static_cast<int64_t>(siz.height))) {
    *error = "JPEG 2000 image size out of range";
    return false;
  }
  if (siz.components == 0 || siz.components > 4 || siz.tiles > 65536) {
    *error = "unsupported JPEG 2000 image (" + std::to_string(siz.components) + " components, " +
             std::to_string(siz.tiles) + " tiles)";
    return false;
  }
  const uint64_t work = pixels * (1 + 4 * uint64_t{siz.components}) + siz.tiles * 16384;
  if (!AcceptHeader(limits, "JPEG 2000", static_cast<int64_t>(siz.width),
                    static_cast<int64_t>(siz.height), image->Density(), work, image, error)) {
    return false;
  }

  std::unique_ptr<opj_codec_t, CodecFree> codec(
      opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  std::unique_ptr<opj_stream_t, StreamFree> input(opj_stream_create(1 << 16, OPJ_TRUE));
  if (!codec || !input) {
    *error = "out of memory";
    return false;
  }
  MemoryStream memory{data, size, 0};
  opj_stream_set_user_data(input.get(), &memory, nullptr);
  opj_stream_set_user_data_length(input.get(), size);
  opj_stream_set_read_function(input.get(), ReadStream);
  opj_stream_set_skip_function(input.get(), SkipStream);
  opj_stream_set_seek_function(input.get(), SeekStream);
  std::string message;
  opj_set_error_handler(codec.get(), OnError, &message);
  opj_set_warning_handler(codec.get(), OnQuiet, nullptr);
  opj_set_info_handler(codec.get(), OnQuiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* raw = nullptr;
  const bool ok = opj_setup_decoder(codec.get(), &parameters) &&
                  opj_read_header(input.get(), codec.get(), &raw);
  std::unique_ptr<opj_image_t, ImageFree> decoded(raw);
  if (!ok || !opj_decode(codec.get(), input.get(), decoded.get()) ||
      !opj_end_decompress(codec.get(), input.get())) {
    *error = "corrupt JPEG 2000 file" + (message.empty() ? "" : ": " + message);
    return false;
  }
  const opj_image_comp_t* comps = decoded->comps;
  const uint32_t count = decoded->numcomps;
  const uint32_t width = comps[0].w, height = comps[0].h;
  for (uint32_t c = 0; c < count; ++c) {
    if (comps[c].data == nullptr || comps[c].w != width || comps[c].h != height ||
        comps[c].prec < 1 || comps[c].prec > 31) {
      *error = "unsupported JPEG 2000 image (components of different sizes or depths)";
      return false;
    }
  }
  if (uint64_t{width} * height != pixels) {
    *error = "corrupt JPEG 2000 file: decoded size differs from its header";
    return false;
  }
  image->pixels.resize(static_cast<size_t>(pixels));
  // Grey, grey and alpha, colour (luma; YCC keeps its Y), colour and alpha.
  const bool colour = count >= 3;
  const bool alpha = count == 2 || count == 4;
  const bool ycc = decoded->color_space == OPJ_CLRSPC_SYCC;
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t grey = Sample8(comps[0], i);
    if (colour && !ycc) grey = LumaOf(grey, Sample8(comps[1], i), Sample8(comps[2], i));
    image->pixels[i] = alpha ? OverWhite(grey, Sample8(comps[count - 1], i)) : grey;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->format = "jpeg2000";
  return true;
}

}  // namespace vamor_tool
