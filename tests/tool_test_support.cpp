/*
 * Runs the command line tool for the tests and makes the image files it is fed. A run either goes
 * through the shell to its end, with its streams kept in scratch files, or stays live as a child
 * process whose pipes a test can write, read and close. For a live run, writing, waiting and
 * finishing all drain the tool's output through one pump into a shared result, which keeps a full
 * pipe from stalling either side. The image writers turn one 8-bit grey picture into PNG, TIFF,
 * JPEG or BMP, with a chosen resolution and, depending on the format, pixel layout. Setup and
 * write failures are mostly thrown as exceptions, while unreadable files and folders come back
 * empty.
 */
#include "tool_test_support.h"

#include <leptonica/allheaders.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// clang-format off
#include <cstddef>
#include <jpeglib.h>
// clang-format on

#include "pgm_reader.h"

namespace tool_test {
namespace fs = std::filesystem;

namespace {

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so that one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A missing directory gives an empty list, as the error code overload does not throw on opening.
// Directory order is unspecified, so the sort is what makes "the first sample" the same file on
// each run.
std::vector<std::string> PgmFilesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".pgm") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

namespace {

// `stdoutTo` is a piece of shell text such as >/dev/null and goes into the command unquoted; when
// it is empty, standard output is captured instead. The scratch directory lives until the return,
// so the streams must be read before that.
ToolRun Run(const std::vector<std::string>& args, const std::string& input,
            const std::string& stdoutTo) {
  ScratchDir io;
  std::string command = Quote(VAMOR_TOOL_PATH);
  for (const std::string& a : args) command += " " + Quote(a);
  // Input comes from a file, so the tool meets end of file even when `input` is empty, and never
  // waits on the terminal.
  WriteBytes(io / "in", std::vector<uint8_t>(input.begin(), input.end()));
  const bool captured = stdoutTo.empty();
  command += " <" + Quote(io / "in") + " " + (captured ? ">" + Quote(io / "out") : stdoutTo) +
             " 2>" + Quote(io / "err");
  ToolRun run;
  int raw = std::system(command.c_str());
  // Without a normal exit the status keeps the initial value from ToolRun.
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (captured) run.out = ReadText(io / "out");
  run.err = ReadText(io / "err");
  return run;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
  return Run(args, input, "");
}

// The output goes where `stdoutTo` sends it, so `out` in the result stays empty unless `stdoutTo`
// is empty.
ToolRun RunToolWithStdout(const std::string& stdoutTo, const std::vector<std::string>& args) {
  return Run(args, "", stdoutTo);
}

// Starts the tool with a pipe on each standard stream. The argument array is built before the
// fork, leaving the child just descriptor calls and the exec.
ToolProcess::ToolProcess(const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {VAMOR_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(&a[0]);
  cargs.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0, 1 and 2 are enough. If the child kept in[1], its own input would still have
    // a writer and would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execv(cargs[0], cargs.data());
    // Reached when the exec fails. _exit skips the exit handlers and stream buffers copied from
    // the test process; 127 is the shell's code for a command not found.
    _exit(127);
  }
  // The parent gives up the child's ends. While it held a write end of an output pipe, Pump would
  // never see that pipe end and Finish would loop forever.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  signal(SIGPIPE, SIG_IGN);  // a write to a tool that has ended fails instead
}

// Covers a test that returns early, for example on a failed ASSERT: the tool is killed and then
// reaped. After Finish, pid_ is -1 and nothing is left to do.
ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

void ToolProcess::Write(const std::string& text) {
  // The tool's outputs are read meanwhile, so that a tool blocked on a full
  // output pipe cannot stop the writing.
  size_t done = 0;
  while (done < text.size()) {
    pollfd ready{in_, POLLOUT, 0};
    // A zero timeout only asks whether there is room. On Linux a pipe reported writable takes 4096
    // bytes without blocking, which is why each piece is held to that size.
    if (poll(&ready, 1, 0) == 1) {
      const ssize_t n = write(in_, text.data() + done, std::min<size_t>(text.size() - done, 4096));
      // The tool has closed its input or ended; the rest of the text is dropped without an error,
      // and the test sees the outcome in the status and the output.
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    } else if (!Pump(10)) {
      return;
    }
  }
}

// Closing the only write end is what gives the tool end of file. The -1 lets Finish call this
// again after a test already has.
void ToolProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// From here on the tool's writes to standard output meet a broken pipe, and Pump reads only the
// error stream.
void ToolProcess::CloseOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

// Call it before Finish, which sets pid_ to -1; kill takes -1 to mean every process the caller may
// signal.
void ToolProcess::Signal(int signal) {
  kill(pid_, signal);
}

// Waits up to `ms` for output and moves what is there into run_. False means that both outputs are
// closed; a timeout still returns true, so callers that need a deadline must keep their own.
bool ToolProcess::Pump(int ms) {
  std::vector<pollfd> fds;
  for (int fd : {out_, err_}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), ms) <= 0) return true;
  for (const pollfd& p : fds) {
    // A hangup also sets revents, and the read is still needed then: it returns the remaining
    // bytes first and 0 only once the pipe is empty.
    if (p.revents == 0) continue;
    char chunk[65536];
    const ssize_t n = read(p.fd, chunk, sizeof chunk);
    std::string& to = p.fd == out_ ? run_.out : run_.err;
    if (n > 0) {
      to.append(chunk, static_cast<size_t>(n));
    } else {
      // End of file or a read error retires this stream. Marking it -1 leaves it out of the next
      // poll, and once both are gone Pump returns false.
      close(p.fd);
      (p.fd == out_ ? out_ : err_) = -1;
    }
  }
  return true;
}

// `lines` is a total since the start of the run, not a number of new lines. Returns false when the
// time is up or both outputs close before enough lines came.
bool ToolProcess::WaitForLines(size_t lines, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::count(run_.out.begin(), run_.out.end(), '\n') < static_cast<long>(lines)) {
    // The short wait in Pump makes the deadline be checked about every 50 ms, even when the tool
    // is silent.
    if (std::chrono::steady_clock::now() > end || !Pump(50)) return false;
  }
  return true;
}

// The order matters: closing the input lets a tool that reads a list come to its end, and draining
// before waitpid keeps it from blocking on a full pipe while the test waits for it. There is no
// time limit here, so a tool that may hang has to be signalled first.
ToolRun ToolProcess::Finish() {
  CloseInput();
  while (Pump(1000)) {
  }
  int raw = 0;
  if (pid_ > 0 && waitpid(pid_, &raw, 0) == pid_) {
    // Death by a signal gives -1, so codes such as 130 or 143 in a test are ones the tool itself
    // exits with.
    run_.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // The process is reaped and its id may be reused, so the destructor must not signal it.
  pid_ = -1;
  return run_;
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X in place with a unique suffix, so tests running side by side do not
  // share files.
  std::string pattern = (fs::temp_directory_path() / "vamor-tool-test-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error code keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> SampleImages() {
  return PgmFilesIn(VAMOR_SAMPLES_DIR);
}

std::vector<std::string> TestdataImages() {
  return PgmFilesIn(std::string(VAMOR_TESTDATA_DIR) + "/fingerprints");
}

Grey LoadPgm(const std::string& path) {
  vamor_tool::GreyImage image;
  std::string error;
  if (!vamor_tool::ReadPgmFile(path, &image, &error)) {
    throw std::runtime_error(path + ": " + error);
  }
  return {image.width, image.height, image.pixels};
}

// The values wrap at 256, so this is a repeating pattern rather than a smooth ramp: x = 40, y = 0
// gives 280, stored as 24.
Grey Gradient(int width, int height) {
  Grey g{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) g.pixels[y * width + x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  return g;
}

std::string BaseName(const std::string& path) {
  return fs::path(path).filename().string();
}

// Removes the directory and only the last extension: dir/a.b.png becomes a.b.
std::string StripExtension(const std::string& name) {
  return fs::path(name).stem().string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Replaces an existing file but creates no directories; a path in a missing one throws.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Layouts without a branch of their own are written as plain 8-bit grey. `ppm` is in pixels per
// metre, so 500 dpi is 19685; 0 leaves the pHYs chunk out, and the file then states no resolution.
void WritePng(const std::string& path, const Grey& image, Layout layout, uint32_t ppm) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the cleanup for everything opened above is done
  // in this branch before the throw.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("libpng failed writing " + path);
  }
  png_init_io(png, f);
  const int w = image.width, h = image.height;
  int type = PNG_COLOR_TYPE_GRAY, depth = 8, channels = 1;
  if (layout == Layout::kGrey16) depth = 16;
  if (layout == Layout::kRgb) type = PNG_COLOR_TYPE_RGB, channels = 3;
  if (layout == Layout::kPalette) type = PNG_COLOR_TYPE_PALETTE;
  if (layout == Layout::kGreyAlpha) type = PNG_COLOR_TYPE_GRAY_ALPHA, channels = 2;
  png_set_IHDR(png, info, w, h, depth, type,
               layout == Layout::kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout == Layout::kPalette) {
    png_color palette[256];
    // Entry i is grey i, so the pixel bytes can serve as palette indexes unchanged.
    for (int i = 0; i < 256; ++i) palette[i].red = palette[i].green = palette[i].blue = i;
    png_set_PLTE(png, info, palette, 256);
  }
  if (ppm != 0) png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(w) * channels * (depth / 8);
  // The whole image is laid out before writing because png_write_image takes all rows at once and,
  // for an interlaced file, goes over them in several passes.
  std::vector<uint8_t> all(rowBytes * h);
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = all.data() + rowBytes * y;
    rows[y] = row;
    for (int x = 0; x < w; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * w + x];
      if (depth == 16) {  // v * 257: the high byte is v again
        row[2 * x] = v;
        row[2 * x + 1] = v;
      } else if (channels == 3) {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
      } else if (channels == 2) {
        row[2 * x] = v;
        // Fully opaque, so the alpha channel does not alter the grey value.
        row[2 * x + 1] = 255;
      } else {
        row[x] = v;
      }
    }
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// An `xres` of 0 or less leaves out the resolution tags, unit included. `unit` is the TIFF code: 1
// for none, 2 for inch, 3 for centimetre.
void WriteTiff(const std::string& path, const Grey& image, Layout layout, float xres, int unit,
               int compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) throw std::runtime_error("cannot write " + path);
  const int w = image.width, h = image.height;
  const int samples = layout == Layout::kRgb ? 3 : 1;
  const int bits = layout == Layout::kGrey16 ? 16 : 8;
  uint16_t photometric = layout == Layout::kRgb          ? PHOTOMETRIC_RGB
                         : layout == Layout::kMinIsWhite ? PHOTOMETRIC_MINISWHITE
                         : layout == Layout::kPalette    ? PHOTOMETRIC_PALETTE
                                                         : PHOTOMETRIC_MINISBLACK;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // Images taller than 16 rows therefore span several strips; 40 rows make three, the last one
  // short.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint16_t> map(256);
  if (layout == Layout::kPalette) {
    // TIFF colour maps hold 16-bit values, and 257 stretches 255 to exactly 65535.
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint16_t>(i * 257);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  if (xres > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, xres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
  }
  const size_t rowBytes = static_cast<size_t>(w) * samples * (bits / 8);
  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = image.pixels[static_cast<size_t>(y) * w + x];
      // In this layout 0 means white, so the stored value is inverted to keep the picture the
      // same: grey 10 is written as 245.
      if (layout == Layout::kMinIsWhite) v = static_cast<uint8_t>(255 - v);
      if (bits == 16) {
        uint16_t v16 = static_cast<uint16_t>(v * 257);
        std::memcpy(&row[2 * x], &v16, 2);  // native order, as libtiff expects
      } else {
        for (int s = 0; s < samples; ++s) row[x * samples + s] = v;
      }
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) != 1) {
      TIFFClose(tif);
      throw std::runtime_error("libtiff failed writing " + path);
    }
  }
  TIFFClose(tif);
}

// The compression is lossy, so a reader gets the grey values back only approximately. `unit` is
// the JFIF code: 0 for a bare aspect ratio, 1 for per inch, 2 for per centimetre.
void WriteJpeg(const std::string& path, const Grey& image, int density, int unit, bool colour) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  // Needs the input colour space set above and resets the other parameters, so the quality and the
  // density have to follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = static_cast<UINT8>(unit);
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(density > 0 ? density : 1);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * cinfo.input_components);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src =
        image.pixels.data() + static_cast<size_t>(cinfo.next_scanline) * image.width;
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < cinfo.input_components; ++c) row[x * cinfo.input_components + c] = src[x];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// Only kRgb changes the file, to 32 bits per pixel; the other layouts are written as 8-bit grey.
void WriteBmp(const std::string& path, const Grey& image, Layout layout, int dpi) {
  PIX* pix = pixCreate(image.width, image.height, 8);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      pixSetPixel(pix, x, y, image.pixels[static_cast<size_t>(y) * image.width + x]);
    }
  }
  // A clone shares the image and adds a reference, so in both cases `out` and `pix` each need
  // their own pixDestroy.
  PIX* out = layout == Layout::kRgb ? pixConvert8To32(pix) : pixClone(pix);
  pixSetResolution(out, dpi, dpi);
  const int failed = pixWrite(path.c_str(), out, IFF_BMP);
  pixDestroy(&out);
  pixDestroy(&pix);
  // Thrown only after both images are released, so a failed write leaks nothing.
  if (failed) throw std::runtime_error("leptonica failed writing " + path);
}

// A final newline adds no empty line, so "a\nb\n" gives two; empty lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Splits at each comma and knows nothing of quotes, so it suits only rows whose fields contain no
// comma.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline yields nothing after a final comma, so the last empty field is added here: "a,," gives
  // three fields. An empty line gives none.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

}  // namespace tool_test
