// WSQ, the wavelet scalar quantisation format of fingerprint archives.
//
// A file is a sequence of marker segments: the transform table (the
// symmetric analysis filters), the quantisation table (bin width Q, zero
// bin Z and bin centre C of each of 64 subbands), Huffman tables, the frame
// header (size, the shift M and scale R of the grey levels), comments, and
// three entropy-coded blocks holding the quantised coefficients of subbands
// 0-18, 19-51 and 52-63 in order, each subband row by row, zero runs
// crossing subband borders. Decoding undoes each step: Huffman codes to
// indices, indices to coefficients, and the wavelet tree from its smallest
// subbands up to the image, whose samples are then scaled back to grey.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_reader.h"

namespace vamor_tool {
namespace {

constexpr int kSubbands = 64;

uint32_t Be16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// value / 10^scale, the form every real number of the format takes.
double Scaled(uint32_t value, uint8_t scale) {
  return value / std::pow(10.0, scale);
}

struct HuffmanTable {
  bool defined = false;
  // Canonical codes: for each length, the first code, the last code + 1
  // and the index of its first value.
  int32_t first[17] = {};
  int32_t end[17] = {};
  int32_t index[17] = {};
  uint8_t values[256] = {};
};

struct Region {
  int x, y, w, h;
};

// Bin width Q, zero bin Z and bin centre C of each subband.
struct Quantiser {
  double binCentre = 0, q[kSubbands] = {}, z[kSubbands] = {};
};

// Tables hold from where they stand in the stream: each block is decoded
// with the Huffman table and the quantisation table defined last before it.
struct WsqFile {
  double lowpass[8] = {}, highpass[8] = {};  // centre tap first
  int lowTaps = 0, highTaps = 0;
  bool haveTransform = false, haveFrame = false;
  std::vector<Quantiser> quantisers;  // in stream order
  HuffmanTable tables[8];
  int width = 0, height = 0;
  double shift = 0, scale = 1;
  int ppi = 0;  // from a NIST comment, 0 when none
  struct Block {
    HuffmanTable table;  // as defined when the block began
    size_t quantiser;    // index into quantisers
    const uint8_t* data;
    size_t size;
  };
  std::vector<Block> blocks;

  // The blocks' subbands: 0-18, 19-51, 52-63 (a file of fewer blocks codes
  // the rest in its last).
  const Quantiser& QuantiserOf(int subband) const {
    const size_t block = subband < 19 ? 0 : subband < 52 ? 1 : 2;
    return quantisers[blocks[std::min(block, blocks.size() - 1)].quantiser];
  }
};

bool Fail(std::string* error, const std::string& what) {
  *error = "corrupt WSQ file: " + what;
  return false;
}

bool ReadTransform(const uint8_t* p, size_t n, WsqFile* f, std::string* error) {
  if (n < 2) return Fail(error, "transform table truncated");
  f->lowTaps = p[0];
  f->highTaps = p[1];
  // Odd lengths only: the filters are whole-sample symmetric.
  if (f->lowTaps % 2 == 0 || f->highTaps % 2 == 0 || f->lowTaps > 15 || f->highTaps > 15) {
    *error = "unsupported WSQ transform (filters of " + std::to_string(f->lowTaps) + " and " +
             std::to_string(f->highTaps) + " taps)";
    return false;
  }
  const int lowHalf = f->lowTaps / 2 + 1, highHalf = f->highTaps / 2 + 1;
  if (n < 2 + 6 * static_cast<size_t>(lowHalf + highHalf)) {
    return Fail(error, "transform table truncated");
  }
  double lowpass[8] = {}, highpass[8] = {};
  const uint8_t* c = p + 2;
  for (int i = 0; i < lowHalf + highHalf; ++i, c += 6) {
    const double v = (c[0] ? -1 : 1) * Scaled(Be32(c + 2), c[1]);
    (i < lowHalf ? lowpass[i] : highpass[i - lowHalf]) = v;
  }
  // One transform rebuilds the coefficients of every block together, so
  // once a block has been read the filters cannot change.
  if (!f->blocks.empty() && (std::memcmp(lowpass, f->lowpass, sizeof lowpass) != 0 ||
                             std::memcmp(highpass, f->highpass, sizeof highpass) != 0)) {
    return Fail(error, "transform table changed after the image data began");
  }
  std::memcpy(f->lowpass, lowpass, sizeof lowpass);
  std::memcpy(f->highpass, highpass, sizeof highpass);
  f->haveTransform = true;
  return true;
}

bool ReadQuantiser(const uint8_t* p, size_t n, WsqFile* f, std::string* error) {
  if (n < 3 + 6 * kSubbands) return Fail(error, "quantisation table truncated");
  Quantiser t;
  t.binCentre = Scaled(Be16(p + 1), p[0]);
  for (int k = 0; k < kSubbands; ++k) {
    const uint8_t* e = p + 3 + 6 * k;
    t.q[k] = Scaled(Be16(e + 1), e[0]);
    t.z[k] = Scaled(Be16(e + 4), e[3]);
  }
  f->quantisers.push_back(t);
  return true;
}

bool ReadHuffman(const uint8_t* p, size_t n, WsqFile* f, std::string* error) {
  size_t pos = 0;
  while (pos < n) {
    if (n - pos < 17) return Fail(error, "Huffman table truncated");
    const int id = p[pos];
    if (id > 7) return Fail(error, "Huffman table " + std::to_string(id));
    HuffmanTable& t = f->tables[id];
    const uint8_t* counts = p + pos + 1;
    int total = 0;
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      t.first[length] = code;
      t.index[length] = total;
      code += counts[length - 1];
      total += counts[length - 1];
      t.end[length] = code;
      // A length cannot hold more codes than it has bit patterns.
      if (code > (1 << length)) return Fail(error, "Huffman code lengths overflow");
      code <<= 1;
    }
    if (total > 256 || n - pos - 17 < static_cast<size_t>(total)) {
      return Fail(error, "Huffman table truncated");
    }
    std::memcpy(t.values, p + pos + 17, static_cast<size_t>(total));
    t.defined = true;
    pos += 17 + static_cast<size_t>(total);
  }
  return true;
}

bool ReadFrame(const uint8_t* p, size_t n, WsqFile* f, std::string* error) {
  if (n < 12) return Fail(error, "frame header truncated");
  f->height = static_cast<int>(Be16(p + 2));
  f->width = static_cast<int>(Be16(p + 4));
  f->shift = Scaled(Be16(p + 7), p[6]);
  f->scale = Scaled(Be16(p + 10), p[9]);
  f->haveFrame = true;
  return true;
}

// "PPI 500" on a line of a NIST comment block.
void ReadComment(const uint8_t* p, size_t n, WsqFile* f) {
  const std::string text(reinterpret_cast<const char*>(p), n);
  if (text.compare(0, 8, "NIST_COM") != 0) return;
  size_t at = 0;
  while ((at = text.find("PPI ", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      int value = 0;
      if (std::sscanf(text.c_str() + at + 4, "%d", &value) == 1 && value > 0 && value < 100000) {
        f->ppi = value;
      }
      return;
    }
    at += 4;
  }
}

// End of the entropy-coded data at `pos`: the first marker that is neither
// a stuffed 0xff nor a restart marker.
size_t EntropyEnd(const uint8_t* data, size_t size, size_t pos) {
  while (pos + 1 < size) {
    if (data[pos] == 0xff && data[pos + 1] != 0 && (data[pos + 1] < 0xb0 || data[pos + 1] > 0xb7)) {
      return pos;
    }
    ++pos;
  }
  return size;
}

bool ParseSegments(const uint8_t* data, size_t size, WsqFile* f, std::string* error) {
  if (size < 2 || Be16(data) != 0xffa0) return Fail(error, "start marker missing");
  size_t pos = 2;
  while (true) {
    if (size - pos < 2) return Fail(error, "file ends before its end marker");
    const uint32_t marker = Be16(data + pos);
    pos += 2;
    if (marker == 0xffa1) break;  // end of image
    if (size - pos < 2) return Fail(error, "segment truncated");
    const size_t length = Be16(data + pos);
    if (length < 2 || length > size - pos) return Fail(error, "segment truncated");
    const uint8_t* body = data + pos + 2;
    const size_t n = length - 2;
    pos += length;
    bool ok = true;
    switch (marker) {
      case 0xffa2:
        ok = ReadFrame(body, n, f, error);
        break;
      case 0xffa3: {  // block header, then entropy-coded data
        if (n < 1 || body[0] > 7) return Fail(error, "block header");
        if (!f->tables[body[0]].defined) {
          return Fail(error, "block uses an undefined Huffman table");
        }
        if (f->quantisers.empty()) return Fail(error, "block before the quantisation table");
        const size_t end = EntropyEnd(data, size, pos);
        f->blocks.push_back({f->tables[body[0]], f->quantisers.size() - 1, data + pos, end - pos});
        pos = end;
        break;
      }
      case 0xffa4:
        ok = ReadTransform(body, n, f, error);
        break;
      case 0xffa5:
        ok = ReadQuantiser(body, n, f, error);
        break;
      case 0xffa6:
        ok = ReadHuffman(body, n, f, error);
        break;
      case 0xffa8:
        ReadComment(body, n, f);
        break;
      case 0xffa7:  // restart interval: the decoder realigns at each marker
        break;
      default:
        return Fail(error, "unknown marker " + std::to_string(marker));
    }
    if (!ok) return false;
  }
  if (!f->haveFrame || !f->haveTransform || f->blocks.empty()) {
    return Fail(error, "frame, transform, quantisation table or data missing");
  }
  return true;
}

// Reads bits of one entropy-coded block, removing the stuffed zero after
// each 0xff and realigning at restart markers.
struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint32_t bits = 0;
  int count = 0;
  bool Fill() {
    while (pos < size) {
      const uint8_t b = data[pos++];
      if (b == 0xff && pos < size) {
        if (data[pos] != 0) {  // a restart marker: what is left of the byte is padding
          ++pos;
          count = 0;
          continue;
        }
        ++pos;
      }
      bits = b;
      count = 8;
      return true;
    }
    return false;
  }
  // -1 at the end of the data.
  int Bit() {
    if (count == 0 && !Fill()) return -1;
    --count;
    return (bits >> count) & 1;
  }
  bool Read(int n, uint32_t* value) {
    *value = 0;
    for (int i = 0; i < n; ++i) {
      const int b = Bit();
      if (b < 0) return false;
      *value = *value << 1 | static_cast<uint32_t>(b);
    }
    return true;
  }
};

// Next symbol, -1 at the end of the data, -2 for a code the table lacks.
int Symbol(BitReader* in, const HuffmanTable& t) {
  int32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    const int b = in->Bit();
    if (b < 0) return -1;
    code = code << 1 | b;
    if (code < t.end[length] && code >= t.first[length]) {
      return t.values[t.index[length] + code - t.first[length]];
    }
  }
  return -2;
}

// Decodes every block into `indices` (the quantised coefficients of the
// coded subbands in order); false when the data ends early or is invalid.
bool DecodeIndices(const WsqFile& f, std::vector<int32_t>* indices, std::string* error) {
  const size_t total = indices->size();
  size_t at = 0;
  for (const WsqFile::Block& block : f.blocks) {
    const HuffmanTable& t = block.table;
    BitReader in{block.data, block.size};
    while (at < total) {
      const int s = Symbol(&in, t);
      if (s == -1) break;  // the rest of the byte is padding
      if (s == -2) return Fail(error, "invalid Huffman code");
      uint32_t v = 0;
      if (s >= 1 && s <= 100) {  // a run of zeros
        at += std::min<size_t>(static_cast<size_t>(s), total - at);
      } else if (s >= 101 && s <= 104) {  // an index of 8 or 16 bits, its sign in the symbol
        if (!in.Read(s <= 102 ? 8 : 16, &v)) return Fail(error, "data ends inside a code");
        (*indices)[at++] = (s % 2 == 1) ? static_cast<int32_t>(v) : -static_cast<int32_t>(v);
      } else if (s == 105 || s == 106) {  // a long run of zeros
        if (!in.Read(s == 105 ? 8 : 16, &v)) return Fail(error, "data ends inside a code");
        at += std::min<size_t>(v, total - at);
      } else if (s >= 107 && s <= 254) {  // a small index
        (*indices)[at++] = s - 180;
      } else {
        return Fail(error, "invalid symbol " + std::to_string(s));
      }
    }
  }
  if (at < total) return Fail(error, "data ends early");
  return true;
}

// The wavelet tree. Each split of a region is a filtering of its rows and
// of its columns into a low and a high half; the low half holds ceil(n/2)
// samples (those at even positions), the high half the rest. A half that
// came from highpass filtering holds its frequencies mirrored, so within it
// the next split stores its high half first, keeping every row of subbands
// in order of frequency.
struct Split {
  Region r;
  bool highFirstX, highFirstY;
};

struct Tree {
  std::vector<Split> splits;     // in analysis order: parents before children
  std::vector<Region> subbands;  // 0..63 in stream order
  bool ok = true;
};

struct Node {
  Region r;
  bool mirroredX, mirroredY;
};

// Splits `n` into its four quarters, top left, top right, bottom left,
// bottom right.
void SplitNode(const Node& n, Tree* tree, Node out[4]) {
  const Region& r = n.r;
  if (r.w < 2 || r.h < 2) tree->ok = false;
  tree->splits.push_back({r, n.mirroredX, n.mirroredY});
  const int lowW = (r.w + 1) / 2, lowH = (r.h + 1) / 2;
  const int firstW = n.mirroredX ? r.w - lowW : lowW;
  const int firstH = n.mirroredY ? r.h - lowH : lowH;
  for (int i = 0; i < 4; ++i) {
    const bool right = i % 2, bottom = i / 2;
    // The quarter holds highpass output in x when it is on the side the
    // high half is stored.
    const bool highX = right != n.mirroredX, highY = bottom != n.mirroredY;
    out[i].r = {right ? r.x + firstW : r.x, bottom ? r.y + firstH : r.y,
                right ? r.w - firstW : firstW, bottom ? r.h - firstH : firstH};
    out[i].mirroredX = n.mirroredX != highX;
    out[i].mirroredY = n.mirroredY != highY;
  }
}

void Leaves(const Node* nodes, int count, Tree* tree) {
  for (int i = 0; i < count; ++i) tree->subbands.push_back(nodes[i].r);
}

// Splits into 16 (each quarter split again), appending the subbands;
// with `deeper`, the first of the 16 is split once more.
void SplitSixteen(const Node& n, bool deeper, Tree* tree) {
  Node q[4];
  SplitNode(n, tree, q);
  for (int i = 0; i < 4; ++i) {
    Node s[4];
    SplitNode(q[i], tree, s);
    if (i == 0 && deeper) {
      Node t[4];
      SplitNode(s[0], tree, t);
      Leaves(t, 4, tree);
      Leaves(s + 1, 3, tree);
    } else {
      Leaves(s, 4, tree);
    }
  }
}

Tree BuildTree(int width, int height) {
  Tree tree;
  Node image{{0, 0, width, height}, false, false};
  Node level1[4], level2[4];
  SplitNode(image, &tree, level1);
  SplitNode(level1[0], &tree, level2);
  SplitSixteen(level2[0], true, &tree);   // subbands 0-18
  SplitSixteen(level2[1], false, &tree);  // 19-34
  SplitSixteen(level2[2], false, &tree);  // 35-50
  tree.subbands.push_back(level2[3].r);   // 51
  for (int i = 1; i < 4; ++i) {           // 52-63; the last four are never coded
    Node q[4];
    SplitNode(level1[i], &tree, q);
    Leaves(q, 4, &tree);
  }
  return tree;
}

// Synthesis filters from the analysis ones: g0[j] = (-1)^j h1[j] for the
// low band, g1[j] = (-1)^j h0[j] for the high band.
struct Synthesis {
  float low[16] = {}, high[16] = {};  // index j + 7
  int lowReach = 0, highReach = 0;
};

Synthesis SynthesisOf(const WsqFile& f) {
  Synthesis s;
  s.lowReach = f.highTaps / 2;
  s.highReach = f.lowTaps / 2;
  for (int j = -s.lowReach; j <= s.lowReach; ++j) {
    s.low[j + 7] = static_cast<float>((j % 2 ? -1 : 1) * f.highpass[j < 0 ? -j : j]);
  }
  for (int j = -s.highReach; j <= s.highReach; ++j) {
    s.high[j + 7] = static_cast<float>((j % 2 ? -1 : 1) * f.lowpass[j < 0 ? -j : j]);
  }
  return s;
}

// Whole-sample symmetric reflection of position p into [0, n).
int Reflect(int p, int n) {
  const int period = 2 * (n - 1);
  p %= period;
  if (p < 0) p += period;
  return p < n ? p : period - p;
}

// Rebuilds n samples from their two halves, stored at in[0], in[step], ...
// (high half first when highFirst), into out; `y` is scratch of n floats.
void Synthesise1d(const Synthesis& s, const float* in, int n, size_t step, bool highFirst, float* y,
                  float* out) {
  const int low = (n + 1) / 2, high = n - low;
  for (int k = 0; k < low; ++k) y[2 * k] = in[(highFirst ? high + k : k) * step];
  for (int k = 0; k < high; ++k) y[2 * k + 1] = in[(highFirst ? k : low + k) * step];
  const int reach = s.lowReach > s.highReach ? s.lowReach : s.highReach;
  for (int m = 0; m < n; ++m) {
    float sum = 0;
    for (int p = m - reach; p <= m + reach; ++p) {
      const int j = m - p;
      const float tap = (p & 1) ? s.high[j + 7] : s.low[j + 7];
      if (tap != 0) sum += tap * y[Reflect(p, n)];
    }
    out[m] = sum;
  }
}

void SynthesiseRegion(const Synthesis& s, const Split& split, float* plane, int width,
                      std::vector<float>* line, std::vector<float>* scratch) {
  const Region& r = split.r;
  float* origin = plane + static_cast<size_t>(r.y) * width + r.x;
  for (int x = 0; x < r.w; ++x) {  // columns
    Synthesise1d(s, origin + x, r.h, static_cast<size_t>(width), split.highFirstY, scratch->data(),
                 line->data());
    for (int y = 0; y < r.h; ++y) origin[static_cast<size_t>(y) * width + x] = (*line)[y];
  }
  for (int y = 0; y < r.h; ++y) {  // rows
    float* row = origin + static_cast<size_t>(y) * width;
    Synthesise1d(s, row, r.w, 1, split.highFirstX, scratch->data(), line->data());
    std::memcpy(row, line->data(), sizeof(float) * static_cast<size_t>(r.w));
  }
}

}  // namespace

bool DecodeWsq(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  WsqFile f;
  if (!ParseSegments(data, size, &f, error)) return false;
  FileDensity density;
  density.dpi = f.ppi;
  density.format = "wsq";
  image->dpi = f.ppi;
  image->format = "wsq";
  const Tree tree = BuildTree(f.width, f.height);
  if (f.width < 1 || f.height < 1 || !tree.ok) {
    *error = "WSQ image of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
             " pixels too small for its wavelet tree";
    return false;
  }
  const uint64_t pixels = uint64_t(f.width) * f.height;
  size_t coded = 0, codedBytes = 0;
  for (int k = 0; k < kSubbands; ++k) {
    if (f.QuantiserOf(k).q[k] != 0) {
      coded += static_cast<size_t>(tree.subbands[k].w) * tree.subbands[k].h;
    }
  }
  for (const WsqFile::Block& block : f.blocks) codedBytes += block.size;
  // The work is the wavelet synthesis of every pixel, which a few bytes can
  // declare. A code covers at most 65535 zero coefficients in 17 bits, so
  // n bytes of coded data fill at most kCoefficientsPerByte * n of them;
  // and beyond a small image, each byte may stand for at most 2^16 pixels
  // (the uncoded subbands included).
  constexpr uint64_t kCoefficientsPerByte = 65535 * 8 / 17;
  constexpr uint64_t kFreePixels = uint64_t{1} << 22;
  if (coded > kCoefficientsPerByte * codedBytes ||
      (pixels > kFreePixels && pixels > (uint64_t{codedBytes} << 16))) {
    *error = "corrupt WSQ file: " + std::to_string(codedBytes) +
             " bytes of coded data cannot fill a " + std::to_string(f.width) + "x" +
             std::to_string(f.height) + " image";
    return false;
  }
  // The coefficient plane, the quantised indices and the result.
  if (!AcceptHeader(limits, "WSQ", f.width, f.height, density, pixels * 9, image, error)) {
    return false;
  }
  std::vector<int32_t> indices(coded, 0);
  if (!DecodeIndices(f, &indices, error)) return false;

  std::vector<float> plane(static_cast<size_t>(pixels), 0.0f);
  size_t at = 0;
  for (int k = 0; k < kSubbands; ++k) {
    const Quantiser& t = f.QuantiserOf(k);
    if (t.q[k] == 0) continue;
    const Region& r = tree.subbands[k];
    const double q = t.q[k], halfZero = t.z[k] / 2, c = t.binCentre;
    for (int y = 0; y < r.h; ++y) {
      float* row = plane.data() + static_cast<size_t>(r.y + y) * f.width + r.x;
      for (int x = 0; x < r.w; ++x) {
        const int32_t p = indices[at++];
        row[x] = static_cast<float>(p > 0   ? (p - c) * q + halfZero
                                    : p < 0 ? (p + c) * q - halfZero
                                            : 0.0);
      }
    }
  }
  std::vector<int32_t>().swap(indices);
  const Synthesis s = SynthesisOf(f);
  const size_t longest = static_cast<size_t>(f.width > f.height ? f.width : f.height);
  std::vector<float> line(longest), scratch(longest);
  for (auto split = tree.splits.rbegin(); split != tree.splits.rend(); ++split) {
    SynthesiseRegion(s, *split, plane.data(), f.width, &line, &scratch);
  }
  image->pixels.resize(static_cast<size_t>(pixels));
  for (size_t i = 0; i < pixels; ++i) {
    // Hostile tables can drive coefficients to infinity and their sums to
    // NaN; both end as a grey level like any value out of range.
    const double v = std::round(plane[i] * f.scale + f.shift);
    image->pixels[i] = static_cast<uint8_t>(v > 255 ? 255 : v >= 0 ? v : 0);
  }
  image->width = f.width;
  image->height = f.height;
  return true;
}

}  // namespace vamor_tool
