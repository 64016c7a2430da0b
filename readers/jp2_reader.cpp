// JPEG 2000, as a JP2 file or a bare codestream, through OpenJPEG. The
// size comes from the codestream's SIZ segment, read here before OpenJPEG
// sees the file, so that a header claiming a huge image or millions of
// tiles is refused before any allocation; so is one whose palette,
// code-blocks or precincts would make OpenJPEG allocate beyond the budget
// (it offers no way to bound its own allocations), and a CMYK image. The
// resolution comes from the JP2 capture resolution box, which OpenJPEG does
// not report.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// What a JP2 header box says of the colours: the columns of its palette
// (each becomes a component of the decoded image; 0 without a palette) and
// whether its enumerated colour space is CMYK.
struct Jp2Colours {
  uint32_t paletteColumns = 0;
  bool cmyk = false;
};

Jp2Colours ReadColours(const Box& header) {
  Jp2Colours colours;
  size_t pos = 0;
  Box box;
  while (NextBox(header.body, header.size, &pos, &box)) {
    // pclr: NE (2 bytes), NPC; colr: METH, PREC, APPROX, EnumCS (4 bytes).
    if (box.type == Type("pclr") && box.size >= 3) colours.paletteColumns = box.body[2];
    if (box.type == Type("colr") && box.size >= 7 && box.body[0] == 1 && Be32(box.body + 3) == 12) {
      colours.cmyk = true;
    }
  }
  return colours;
}

// The image and tile grid the SIZ segment states.
struct SizSegment {
  uint64_t width = 0, height = 0, tiles = 0;
  uint64_t tileWidth = 0, tileHeight = 0;  // at most the image's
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
  siz->tileWidth = std::min(tw, siz->width);
  siz->tileHeight = std::min(th, siz->height);
  siz->components = Be16(s + 34);
  return true;
}

// How a codestream codes its components (a COD or COC segment): the
// number of wavelet decompositions, the code-block size exponents and the
// precinct size exponents of each resolution level (15 when not given).
struct CodingStyle {
  uint32_t levels = 0;
  uint32_t blockWidthLog = 6, blockHeightLog = 6;
  uint8_t precincts[33] = {};
  bool hasPrecincts = false;
};

// Reads SPcod/SPcoc at p (`size` bytes); false when the segment is malformed.
bool ReadCodingStyle(const uint8_t* p, size_t size, bool precincts, CodingStyle* style) {
  if (size < 5) return false;
  style->levels = p[0];
  style->blockWidthLog = (p[1] & 0x0f) + 2u;
  style->blockHeightLog = (p[2] & 0x0f) + 2u;
  if (style->levels > 32) return false;
  style->hasPrecincts = precincts;
  if (precincts) {
    if (size < 5 + style->levels + 1) return false;
    std::memcpy(style->precincts, p + 5, style->levels + 1);
  }
  return true;
}

// Upper bound of the code-blocks and precinct bands OpenJPEG keeps records
// for, in one component of one tile of tileWidth x tileHeight coded as
// `style`. Each record costs some hundreds of bytes however few samples
// the block holds, so a codestream of tiny code-blocks or precincts over a
// large image needs far more than its samples.
double CodeBlockRecords(const CodingStyle& style, uint64_t tileWidth, uint64_t tileHeight) {
  double records = 0;
  for (uint32_t r = 0; r <= style.levels; ++r) {
    const uint32_t shift = style.levels - r;
    const double rw =
        std::ceil(static_cast<double>(tileWidth) / std::ldexp(1.0, static_cast<int>(shift)));
    const double rh =
        std::ceil(static_cast<double>(tileHeight) / std::ldexp(1.0, static_cast<int>(shift)));
    const int px = style.hasPrecincts ? style.precincts[r] & 0x0f : 15;
    const int py = style.hasPrecincts ? style.precincts[r] >> 4 : 15;
    // Above the lowest resolution a precinct spans half as many samples of
    // each of its three bands.
    const int bandShift = r > 0 ? 1 : 0;
    const int bx = std::max(0, std::min(static_cast<int>(style.blockWidthLog), px - bandShift));
    const int by = std::max(0, std::min(static_cast<int>(style.blockHeightLog), py - bandShift));
    const double bw = r > 0 ? std::ceil(rw / 2) : rw, bh = r > 0 ? std::ceil(rh / 2) : rh;
    const double bands = r > 0 ? 3 : 1;
    const double blocks =
        (std::ceil(bw / std::ldexp(1.0, bx)) + 1) * (std::ceil(bh / std::ldexp(1.0, by)) + 1);
    const double precinctsHere =
        (std::ceil(rw / std::ldexp(1.0, px)) + 1) * (std::ceil(rh / std::ldexp(1.0, py)) + 1);
    records += bands * (blocks + precinctsHere);
  }
  return records;
}

// The coding style of a COD or COC segment's body, added to *styles; other
// segments are passed over. False when the segment is malformed.
bool TakeCodingStyle(uint32_t marker, const uint8_t* body, size_t size, uint32_t components,
                     std::vector<CodingStyle>* styles) {
  if (marker != 0xff52 && marker != 0xff53) return true;
  // COD: Scod, SGcod (4 bytes), SPcod. COC: Ccoc (1 or 2 bytes), Scoc, SPcoc.
  const size_t scod = marker == 0xff52 ? 0 : components < 257 ? 1 : 2;
  const size_t head = marker == 0xff52 ? 5 : scod + 1;
  CodingStyle style;
  if (size < head || !ReadCodingStyle(body + head, size - head, body[scod] & 1, &style)) {
    return false;
  }
  styles->push_back(style);
  return true;
}

// The marker segments from *pos up to the marker `stop` (or whatever is not
// a whole marker segment: OpenJPEG then reports the damage).
bool ReadHeaderSegments(const uint8_t* stream, size_t size, size_t* pos, uint32_t stop,
                        uint32_t components, std::vector<CodingStyle>* styles) {
  while (size - *pos >= 4) {
    const uint32_t marker = Be16(stream + *pos);
    const size_t segment = Be16(stream + *pos + 2);
    if (marker == stop || (marker & 0xff00) != 0xff00 || segment < 2 || segment > size - *pos - 2) {
      return true;
    }
    if (!TakeCodingStyle(marker, stream + *pos + 4, segment - 2, components, styles)) return false;
    *pos += 2 + segment;
  }
  return true;
}

// Every coding style of the codestream, from its main header and from the
// header of every tile-part (either may define the code-blocks); false
// when one of them is malformed.
bool ReadCodingStyles(const uint8_t* stream, size_t size, uint32_t components,
                      std::vector<CodingStyle>* styles) {
  size_t pos = 2;  // past SOC
  if (!ReadHeaderSegments(stream, size, &pos, 0xff90, components, styles)) return false;
  // SOT: Lsot, Isot, Psot (the tile-part's length from SOT on), TPsot, TNsot.
  while (size - pos >= 12 && Be16(stream + pos) == 0xff90) {
    const uint64_t length = Be32(stream + pos + 6);
    size_t at = pos + 12;
    if (!ReadHeaderSegments(stream, size, &at, 0xff93, components, styles)) return false;
    if (length < 12 || length > size - pos) break;  // 0: the last runs to the end
    pos += static_cast<size_t>(length);
  }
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
  Jp2Colours colours;
  if (jp2) {
    Box header, codestream;
    if (FindBox(data, size, Type("jp2h"), &header)) {
      image->dpi = CaptureDpi(header);
      colours = ReadColours(header);
    }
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
  // A palette makes a component of each of its columns.
  if (colours.paletteColumns > 4) {
    *error = "unsupported JPEG 2000 image (palette of " + std::to_string(colours.paletteColumns) +
             " columns)";
    return false;
  }
  if (colours.cmyk) {
    *error = "CMYK JPEG 2000 images are not supported";
    return false;
  }
  std::vector<CodingStyle> styles;
  if (!ReadCodingStyles(stream, streamSize, siz.components, &styles)) {
    *error = "corrupt JPEG 2000 file: malformed COD or COC segment";
    return false;
  }
  double records = 0;
  for (const CodingStyle& style : styles) {
    records = std::max(records, CodeBlockRecords(style, siz.tileWidth, siz.tileHeight));
  }
  // About 400 bytes a code-block record, counted as 512, in every tile and
  // component; capped far above any budget.
  records = std::min(records * static_cast<double>(siz.tiles * siz.components) * 512, 0x1p62);
  const uint64_t components = std::max(siz.components, colours.paletteColumns);
  const uint64_t work =
      pixels * (1 + 4 * components) + siz.tiles * 16384 + static_cast<uint64_t>(records);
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
  // A codestream without a JP2 header can still declare CMYK to OpenJPEG.
  if (decoded->color_space == OPJ_CLRSPC_CMYK) {
    *error = "CMYK JPEG 2000 images are not supported";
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
