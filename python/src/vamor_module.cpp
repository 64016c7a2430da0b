// The compiled core of the Python package: scoring and extraction of grey
// images held in NumPy arrays. The pixels are checked and, where needed,
// copied while the GIL is held; the pipeline itself runs without it, so
// threads of one process score images in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/image_analysis.h"
#include "compare_binding.h"
#include "evaluate_binding.h"
#include "file_reading.h"
#include "grey_conversion.h"
#include "minutia_record_binding.h"
#include "pgm_reader.h"
#include "resolution_rule.h"
#ifdef VAMOR_HAVE_IMAGE_READERS
#include "decode_budget.h"
#include "image_reader.h"
#endif
#ifdef VAMOR_HAVE_TEMPLATE_DECODER
#include "template_binding.h"
#endif

namespace py = pybind11;

namespace vamor_python {

// One record of the NumPy structured arrays handed to Python.
struct MinutiaRecord {
  int32_t x;
  int32_t y;
  int32_t direction;
  int32_t type;
  int32_t spread;
};

struct SingularRecord {
  int32_t x;
  int32_t y;
  int32_t direction;
  int32_t type;
};

namespace {

// What one extraction hands back to Python.
struct Extraction {
  int width = 0;
  int height = 0;
  int dpi = 0;
  int result = 0;
  int quality = 0;
  int disorderScore = 0;
  int foregroundPercent = 0;
  py::array minutiae;
  py::array singularPoints;
  py::array grid;
  py::bytes templateBytes;
  py::list feedback;
  py::object intermediates = py::none();
};

// A C-contiguous 2-D uint8 view of the caller's image; `array` keeps the
// pixels alive while the GIL is released.
struct GreyPixels {
  py::array_t<uint8_t, py::array::c_style> array;
  int width = 0;
  int height = 0;
};

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// The resolution argument: None means 500 dpi, as the tool's default; an
// integer (Python's or NumPy's) is taken as it is and a real number (readers
// state resolutions like 569.01) is rounded to the nearest integer.
int ToDpi(const py::handle& value) {
  if (value.is_none()) return 500;
  if (py::isinstance<py::bool_>(value)) throw py::type_error("dpi must be a number, not bool");
  py::object number;
  if (PyIndex_Check(value.ptr())) {
    number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  } else if (py::isinstance(value, py::module_::import("numbers").attr("Real"))) {
    const double d = py::reinterpret_borrow<py::object>(value).cast<double>();
    if (!std::isfinite(d))
      throw py::value_error("dpi " + std::string(py::repr(value)) + " is not finite");
    number = py::module_::import("builtins").attr("round")(d);
  } else {
    throw py::type_error("dpi must be a number, not " + TypeName(value));
  }
  if (!number) throw py::error_already_set();
  const auto outside = [&] {
    return py::value_error("dpi " + std::string(py::str(value)) + " is outside " +
                           std::to_string(vamor::kMinDpi) + ".." + std::to_string(vamor::kMaxDpi));
  };
  int overflow = 0;
  const long long dpi = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0 || dpi < vamor::kMinDpi || dpi > vamor::kMaxDpi) throw outside();
  return static_cast<int>(dpi);
}

// Checks type, layout and size before anything is copied: a broadcast or
// strided view of a huge shape is refused from its shape alone.
GreyPixels CheckImage(const py::handle& image, int dpi) {
  if (!py::isinstance<py::array>(image)) {
    throw py::type_error("image must be a numpy.ndarray of dtype uint8, not " + TypeName(image));
  }
  auto array = py::reinterpret_borrow<py::array>(image);
  if (!py::isinstance<py::array_t<uint8_t>>(array)) {
    throw py::type_error("image must have dtype uint8, not " + std::string(py::str(array.dtype())));
  }
  // Colour as the image readers give it: (height, width, channels) with 1
  // grey, 2 grey and alpha, 3 RGB or 4 RGBA samples per pixel.
  const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
  if (array.ndim() != 2 && (array.ndim() != 3 || channels < 1 || channels > 4)) {
    throw py::value_error(
        "image must be 2-D (height, width), or 3-D (height, width, channels) with 1 to 4 "
        "channels (grey, grey and alpha, RGB, RGBA), not " +
        (array.ndim() == 3 ? std::to_string(channels) + " channels"
                           : std::to_string(array.ndim()) + "-D"));
  }
  const py::ssize_t height = array.shape(0);
  const py::ssize_t width = array.shape(1);
  if (width == 0 || height == 0) throw py::value_error("image has no pixels");
  // The analysis's own refusal, before anything is copied.
  const std::string refusal = vamor::ImageRefusal(width, height, {dpi, "dpi argument"});
  if (!refusal.empty()) throw py::value_error(refusal);
  GreyPixels pixels;
  pixels.width = static_cast<int>(width);
  pixels.height = static_cast<int>(height);
  // Copies only arrays that are not already C-contiguous (views, slices,
  // transposes, Fortran order).
  auto samples = py::array_t<uint8_t, py::array::c_style>::ensure(array);
  if (!samples) throw py::error_already_set();
  if (array.ndim() == 2) {
    pixels.array = std::move(samples);
    return pixels;
  }
  // To grey by the readers' rule: Rec. 601 luma, alpha laid over white.
  pixels.array = py::array_t<uint8_t, py::array::c_style>({height, width});
  const uint8_t* in = samples.data();
  uint8_t* out = pixels.array.mutable_data();
  {
    py::gil_scoped_release release;
    vamor_tool::SamplesToGrey(in, static_cast<int>(channels),
                              static_cast<size_t>(width) * static_cast<size_t>(height), out);
  }
  return pixels;
}

[[noreturn]] void ThrowMemoryError(const char* what) {
  PyErr_SetString(PyExc_MemoryError, what);
  throw py::error_already_set();
}

struct ContextDeleter {
  void operator()(vamor::ExtractContext* c) const { vamor::FreeExtractContext(c); }
};
using ContextPtr = std::unique_ptr<vamor::ExtractContext, ContextDeleter>;

const char* SettingError(int code) {
  switch (code) {
    case vamor::kResultBadValue:
      return "value not accepted";
    case vamor::kResultUnknownCode:
      return "unknown parameter code";
    case vamor::kResultReservedCode:
      return "reserved parameter code";
    default:
      return "rejected";
  }
}

// Any integer, Python's or NumPy's (what __index__ gives), but no bool of
// either and no float.
int ToInt(const py::handle& value, const char* what) {
  const std::string type = TypeName(value);
  if (type == "bool" || type == "bool_" || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be an int, not " + type);
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  // Values beyond 32 bits are refused rather than wrapped.
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || v < INT_MIN || v > INT_MAX) {
    throw py::value_error(std::string(what) + " " + py::str(index).cast<std::string>() +
                          " does not fit 32 bits");
  }
  return static_cast<int>(v);
}

// The (code, value) settings in the order they are applied: the profile
// first, then the parameters as given (a mapping in its iteration order, or
// a sequence of pairs).
std::vector<std::pair<int, int>> ParseSettings(const py::object& profile,
                                               const py::object& params) {
  std::vector<std::pair<int, int>> settings;
  if (!profile.is_none()) settings.emplace_back(vamor::kParamProfile, ToInt(profile, "profile"));
  if (params.is_none()) return settings;
  py::object items = params;
  if (py::isinstance<py::dict>(params) || py::hasattr(params, "items")) {
    items = params.attr("items")();
  } else if (py::isinstance<py::str>(params) || py::isinstance<py::bytes>(params) ||
             !py::hasattr(params, "__iter__")) {
    throw py::type_error("params must be a mapping {code: value} or a sequence of (code, value)");
  }
  for (const py::handle item : items) {
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
        py::len(item) != 2) {
      throw py::type_error("each parameter must be a (code, value) pair");
    }
    auto pair = py::reinterpret_borrow<py::sequence>(item);
    settings.emplace_back(ToInt(pair[0], "parameter code"), ToInt(pair[1], "parameter value"));
  }
  return settings;
}

ContextPtr MakeContext(const std::vector<std::pair<int, int>>& settings) {
  ContextPtr context(vamor::CreateExtractContext());
  if (!context) ThrowMemoryError("out of memory for the parameter block");
  for (const auto& s : settings) {
    const int r = vamor::SetExtractParam(s.first, s.second, context.get());
    if (r == 0) continue;
    if (s.first == vamor::kParamProfile) {
      throw py::value_error("profile " + std::to_string(s.second) + " is not a capture profile");
    }
    throw py::value_error("parameter " + std::to_string(s.first) + "=" + std::to_string(s.second) +
                          ": " + SettingError(r) + " (" + std::to_string(r) + ")");
  }
  return context;
}

// Runs the analysis with the GIL released; a refusal raises ValueError with
// the analysis's cause, memory running out MemoryError.
void Analyse(const GreyPixels& pixels, int dpi, const vamor::ExtractContext* context,
             const vamor::AnalysisRequest& request, vamor::Analysis* analysis) {
  const uint8_t* data = pixels.array.data();
  bool done = false;
  {
    py::gil_scoped_release release;
    done = vamor::AnalyseImage(data, pixels.width, pixels.height, {dpi, "dpi argument"}, context,
                               request, analysis);
  }
  if (done) return;
  if (analysis->status == vamor::kResultOutOfMemory) {
    ThrowMemoryError("out of memory during the extraction");
  }
  throw py::value_error(analysis->error);
}

void CheckSettings(const py::object& profile, const py::object& params) {
  MakeContext(ParseSettings(profile, params));
}

int Quality(const py::object& image, const py::object& dpiArgument) {
  const int dpi = ToDpi(dpiArgument);
  const GreyPixels pixels = CheckImage(image, dpi);
  // The settings of the one-call entry: default profile, no grid stream.
  ContextPtr context = MakeContext({{vamor::kParamTemplateSections, 1}});
  vamor::AnalysisRequest request;
  request.qualityOnly = true;
  vamor::Analysis analysis;
  Analyse(pixels, dpi, context.get(), request, &analysis);
  return analysis.features->quality;
}

py::array_t<uint8_t> RasterArray(const std::vector<uint8_t>& pixels, int width, int height) {
  py::array_t<uint8_t> array({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
  std::memcpy(array.mutable_data(), pixels.data(), pixels.size());
  return array;
}

// One dict per feedback code: code, message, and sides, region, limit or
// suggested_dpi where the code has one.
py::list FeedbackList(const vamor::CaptureFeedback& feedback) {
  py::list list;
  char sentence[256];
  for (int i = 0; i < feedback.count; ++i) {
    const int code = feedback.codes[i];
    py::dict item;
    item["code"] = vamor::FeedbackWord(code);
    if (code == vamor::kFeedbackCutByEdge) {
      py::list sides;
      for (int bit = 1; bit <= vamor::kSideRight; bit <<= 1) {
        if ((feedback.measures.cutSides & bit) != 0) sides.append(vamor::SideName(bit));
      }
      item["sides"] = sides;
    } else if (code == vamor::kFeedbackDisorderedFlow) {
      item["region"] = vamor::RegionName(feedback.measures.worstRegion);
    } else if (code == vamor::kFeedbackResolution) {
      item["suggested_dpi"] = feedback.measures.suggestedDpi;
    } else if (code == vamor::kFeedbackNotPassed || code == vamor::kFeedbackLowScore) {
      item["limit"] = vamor::LimitName(feedback.measures.limit);
      if (feedback.measures.limit == vamor::kLimitClarity) {
        item["region"] = vamor::RegionName(feedback.measures.worstRegion);
      }
    }
    item["message"] = vamor::FeedbackSentence(code, feedback.measures, sentence, sizeof sentence);
    list.append(item);
  }
  return list;
}

py::dict IntermediateArrays(const vamor::Analysis& a) {
  const int width = a.width, height = a.height;
  py::dict d;
  d["input"] = RasterArray(a.resampledImage, width, height);
  d["conditioned"] = RasterArray(a.conditionedImage, width, height);
  d["orientation"] = RasterArray(a.orientationField, width, height);
  d["disorder"] = RasterArray(a.disorderMap, width, height);
  py::array_t<bool> foreground({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
  bool* f = foreground.mutable_data();
  for (size_t i = 0; i < a.foregroundMask.size(); ++i) f[i] = (a.foregroundMask[i] & 128) == 0;
  d["foreground"] = foreground;
  d["binary"] = RasterArray(a.binaryImage, width, height);
  d["skeleton"] = RasterArray(a.skeleton, width, height);
  return d;
}

Extraction Extract(const py::object& image, const py::object& dpiArgument,
                   const py::object& profile, const py::object& params, bool intermediates,
                   const std::string& captureName) {
  // A name with a NUL inside is none of the kinds, not the part before it.
  const int capture = captureName.find('\0') == std::string::npos
                          ? vamor::ParseCaptureKind(captureName.c_str())
                          : -1;
  if (capture < 0) {
    throw py::value_error("capture " + py::repr(py::str(captureName)).cast<std::string>() +
                          " is not one of live, card, latent, contactless");
  }
  const int dpi = ToDpi(dpiArgument);
  const GreyPixels pixels = CheckImage(image, dpi);
  ContextPtr context = MakeContext(ParseSettings(profile, params));
  vamor::AnalysisRequest request;
  request.feedback = true;
  request.capture = capture;
  request.resampledImage = request.conditionedImage = request.orientationField = intermediates;
  request.disorderMap = request.foregroundMask = intermediates;
  request.binaryImage = request.skeleton = intermediates;
  vamor::Analysis a;
  Analyse(pixels, dpi, context.get(), request, &a);
  const vamor::FeatureSet& fs = *a.features;

  Extraction e;
  e.width = pixels.width;
  e.height = pixels.height;
  e.dpi = dpi;
  e.result = a.result;
  e.quality = fs.quality;
  e.disorderScore = a.disorderScore;
  e.foregroundPercent = a.foregroundPercent;

  py::array_t<MinutiaRecord> minutiae(static_cast<py::ssize_t>(fs.minutiaCount));
  auto m = minutiae.mutable_unchecked<1>();
  for (int i = 0; i < fs.minutiaCount; ++i) {
    m(i) = MinutiaRecord{fs.minutiaX[i], fs.minutiaY[i], fs.minutiaDir[i], fs.minutiaType[i],
                         fs.minutiaSpread[i]};
  }
  py::array_t<SingularRecord> singular(static_cast<py::ssize_t>(fs.singularCount));
  auto s = singular.mutable_unchecked<1>();
  for (int i = 0; i < fs.singularCount; ++i) {
    s(i) = SingularRecord{fs.singularX[i], fs.singularY[i], fs.singularDir[i], fs.singularType[i]};
  }
  py::array_t<uint8_t> grid(
      {static_cast<py::ssize_t>(fs.grid.rows), static_cast<py::ssize_t>(fs.grid.cols)});
  auto g = grid.mutable_unchecked<2>();
  for (int r = 0; r < fs.grid.rows; ++r) {
    for (int c = 0; c < fs.grid.cols; ++c) g(r, c) = fs.grid.cells[r][c];
  }
  e.minutiae = std::move(minutiae);
  e.singularPoints = std::move(singular);
  e.grid = std::move(grid);
  e.templateBytes =
      py::bytes(reinterpret_cast<const char*>(a.templateBytes.data()), a.templateBytes.size());
  if (a.hasFeedback) e.feedback = FeedbackList(a.feedback);
  if (intermediates) e.intermediates = IntermediateArrays(a);
  return e;
}

// A path argument as the system takes it: str, bytes or os.PathLike, with
// str encoded as Python encodes file names (undecodable bytes survive).
struct FilePath {
  std::string bytes;
  py::object shown;  // the name as str, for messages and OSError.filename
};

FilePath ToFilePath(const py::object& path) {
  py::module_ os = py::module_::import("os");
  FilePath file;
  file.bytes = py::bytes(os.attr("fsencode")(path));
  // As Python's open(): a NUL would end the name early and read another file.
  if (file.bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  file.shown = os.attr("fsdecode")(path);
  return file;
}

// Reads a whole file and decodes it, without the GIL. A missing file, a
// directory or a permission problem raise the OSError subclass Python's
// open() raises; a file that is not an image of the reader's format raises
// ValueError naming the file and the cause.
using Decoder = std::function<bool(const uint8_t*, size_t, vamor_tool::GreyImage*, std::string*)>;

vamor_tool::GreyImage ReadWith(const Decoder& decode, const py::object& path) {
  const FilePath file = ToFilePath(path);
  vamor_tool::GreyImage image;
  ReadFailure failure;
  bool read = false;
  bool decoded = false;
  {
    py::gil_scoped_release release;
#ifdef VAMOR_HAVE_IMAGE_READERS
    // The file's bytes count against the readers' budget while it is
    // decoded, as in the tool: threads reading large files at once stay
    // within it. A decode that finds the budget taken while the file is
    // held lets it go, and the file is read again once both fit.
    uint64_t decodeBytes = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      vamor_tool::FileBudgetHold hold;
      std::vector<uint8_t> bytes;
      failure = ReadFailure();
      read = ReadRegularFile(file.bytes, &bytes, &failure, [&](uint64_t size, std::string* cause) {
        return hold.Take(size, decodeBytes, cause);
      });
      decoded = read && decode(bytes.data(), bytes.size(), &image, &failure.cause);
      if (decoded || !read || hold.DecodeBytesWanted() == 0) break;
      decodeBytes = hold.DecodeBytesWanted();
    }
#else
    std::vector<uint8_t> bytes;
    read = ReadRegularFile(file.bytes, &bytes, &failure);
    if (read) decoded = decode(bytes.data(), bytes.size(), &image, &failure.cause);
#endif
  }
  if (!read && failure.errnoValue == ENOMEM) ThrowMemoryError("out of memory reading the file");
  if (!read && failure.errnoValue != 0) {
    errno = failure.errnoValue;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, file.shown.ptr());
    throw py::error_already_set();
  }
  if (!decoded) {
    throw py::value_error(py::str("{}: {}").format(file.shown, failure.cause));
  }
  return image;
}

bool DecodePgm(const uint8_t* data, size_t size, vamor_tool::GreyImage* image, std::string* error) {
  try {
    return vamor_tool::ParsePgm(data, size, image, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

py::array_t<uint8_t> ToArray(const vamor_tool::GreyImage& image) {
  return RasterArray(image.pixels, image.width, image.height);
}

py::array_t<uint8_t> ReadPgm(const py::object& path) {
  return ToArray(ReadWith(DecodePgm, path));
}

#ifdef VAMOR_HAVE_IMAGE_READERS
// (pixels, dpi, dpi source, the dpi the file states or None, format): the
// resolution chosen by the tool's rule (overrideDpi > 0: that one, source
// "option"; else the file's when plausible, or every stated one when
// `trust`; else defaultDpi).
py::tuple ReadImage(const py::object& path, int overrideDpi, int defaultDpi, bool trust) {
  const vamor_tool::GreyImage image =
      ReadWith([](const uint8_t* data, size_t size, vamor_tool::GreyImage* out,
                  std::string* error) { return vamor_tool::DecodeImage(data, size, out, error); },
               path);
  vamor_tool::ResolutionRule rule;
  rule.policy = trust ? vamor_tool::FileDpiPolicy::kTrust : vamor_tool::FileDpiPolicy::kPlausible;
  rule.defaultDpi = defaultDpi;
  rule.overrideDpi = overrideDpi;
  const vamor_tool::Resolution r = vamor_tool::ChooseResolution(image.Density(), rule);
  py::object stated = py::none();
  if (image.dpi > 0) stated = py::int_(image.dpi);
  return py::make_tuple(ToArray(image), r.dpi, py::str(r.source), stated, py::str(image.format));
}

// For vamor.dask's rows: reads the file as the tool's batch does, refusing
// from the header an image the extraction cannot take at the resolution the
// tool's rule chooses (overrideDpi > 0: that one, named overrideSource).
// Returns (pixels, dpi, dpi source, format).
py::tuple ReadImageForRow(const py::object& path, int overrideDpi,
                          const std::string& overrideSource) {
  vamor_tool::ResolutionRule rule;
  rule.overrideDpi = overrideDpi;
  rule.overrideSource = overrideSource.c_str();
  const vamor_tool::DecodeLimits limits{&rule};
  const vamor_tool::GreyImage image = ReadWith(
      [&limits](const uint8_t* data, size_t size, vamor_tool::GreyImage* out, std::string* error) {
        return vamor_tool::DecodeImage(data, size, out, error, limits);
      },
      path);
  const vamor_tool::Resolution r = vamor_tool::ChooseResolution(image.Density(), rule);
  return py::make_tuple(ToArray(image), r.dpi, py::str(r.source), py::str(image.format));
}

// The readers' table of formats: one dict per format with its names, its
// extensions and where a file of it states its resolution (None: nowhere).
py::list ImageFormats() {
  py::list formats;
  for (const vamor_tool::ImageFormatEntry& entry : vamor_tool::kImageFormats) {
    py::list names, extensions;
    for (const char* name : entry.names) {
      if (name != nullptr) names.append(py::str(name));
    }
    for (const char* extension : entry.extensions) {
      if (extension != nullptr) extensions.append(py::str(std::string(".") + extension));
    }
    py::dict format;
    format["names"] = py::tuple(names);
    format["extensions"] = py::tuple(extensions);
    format["resolution"] = entry.resolution != nullptr ? py::object(py::str(entry.resolution))
                                                       : py::object(py::none());
    formats.append(format);
  }
  return formats;
}

// read_image()'s documentation, its lists taken from the formats' table.
std::string ReadImageDoc() {
  std::string stated;
  for (const vamor_tool::ImageFormatEntry& entry : vamor_tool::kImageFormats) {
    if (entry.resolution == nullptr) continue;
    stated += std::string(stated.empty() ? "" : ", ") + entry.names[0] + " " + entry.resolution;
  }
  return "Reads a " + vamor_tool::ImageFormatNames("or") +
         " file as 8-bit grey, recognised by its content.\n"
         "\n"
         "Returns an ImageFile: the pair (image, dpi), so that image, dpi =\n"
         "read_image(path) unpacks it, with image a 2-D uint8 array and dpi the\n"
         "resolution to score it at, chosen as the tool chooses it: the dpi argument\n"
         "when one is given (dpi_source \"option\"); else the resolution the file\n"
         "states (" +
         stated +
         ") when it is plausible for a fingerprint scanner, at least 250 dpi and not\n"
         "a placeholder such as 1, 72 or 96 dpi (\"file\"); else default_dpi, 500\n"
         "unless given (\"ignored-file\" when the file stated a value that was not\n"
         "taken, \"default\" when it states none). file_dpi=\"trust\" takes every\n"
         "resolution a file states. The pair also has .image, .dpi, .dpi_source,\n"
         ".file_dpi (what the file states, None when nothing) and .format.\n"
         "Colour, 16-bit and palette images become 8-bit grey. path and errors as for\n"
         "read_pgm(). image_formats() lists the formats.";
}
#endif

// The resolution a file is scored at when none is given, as the tool
// chooses it: (dpi, source), the source "file", "ignored-file" or "default".
py::tuple ChooseFileResolution(int fileDpi, bool unitless) {
  const vamor_tool::Resolution r =
      vamor_tool::ChooseResolution({fileDpi, unitless}, vamor_tool::ResolutionRule());
  return py::make_tuple(r.dpi, py::str(r.source));
}

std::string ExtractionRepr(const Extraction& e) {
  return "Extraction(quality=" + std::to_string(e.quality) +
         ", disorder_score=" + std::to_string(e.disorderScore) +
         ", foreground_percent=" + std::to_string(e.foregroundPercent) +
         ", result=" + std::to_string(e.result) +
         ", minutiae=" + std::to_string(py::len(e.minutiae)) +
         ", singular_points=" + std::to_string(py::len(e.singularPoints)) +
         ", template=" + std::to_string(py::len(e.templateBytes)) + " bytes)";
}

// Pickling: the state is a version number, then every field in the order
// of the struct (__getstate__ and __setstate__). Arrays, bytes and the feedback list pickle as
// themselves.
constexpr int kExtractionStateVersion = 1;
constexpr size_t kExtractionStateSize = 14;

py::tuple ExtractionState(const Extraction& e) {
  return py::make_tuple(kExtractionStateVersion, e.width, e.height, e.dpi, e.result, e.quality,
                        e.disorderScore, e.foregroundPercent, e.minutiae, e.singularPoints, e.grid,
                        e.templateBytes, e.feedback, e.intermediates);
}

// An array of `dtype` from a state, or TypeError naming the field.
py::array StateArray(const py::handle& item, const py::dtype& dtype, const char* field) {
  if (!py::isinstance<py::array>(item) ||
      !py::reinterpret_borrow<py::array>(item).dtype().equal(dtype)) {
    throw py::type_error(std::string("Extraction state: ") + field + " is not an array of " +
                         py::str(py::handle(dtype)).cast<std::string>());
  }
  return py::reinterpret_borrow<py::array>(item);
}

// An int of a state that fits 32 bits, or TypeError naming the field.
int StateInt(const py::handle& item, const char* field) {
  int overflow = 0;
  const long long value =
      py::isinstance<py::int_>(item) ? PyLong_AsLongLongAndOverflow(item.ptr(), &overflow) : 0;
  if (!py::isinstance<py::int_>(item) || overflow != 0 || value < INT_MIN || value > INT_MAX) {
    throw py::type_error(std::string("Extraction state: ") + field + " is not a 32-bit int");
  }
  return static_cast<int>(value);
}

Extraction ExtractionFromState(const py::tuple& state) {
  if (state.size() != kExtractionStateSize ||
      !py::object(state[0]).equal(py::int_(kExtractionStateVersion))) {
    throw py::value_error("not the state of a vamor.Extraction of this version");
  }
  Extraction e;
  e.width = StateInt(state[1], "width");
  e.height = StateInt(state[2], "height");
  e.dpi = StateInt(state[3], "dpi");
  e.result = StateInt(state[4], "result");
  e.quality = StateInt(state[5], "quality");
  e.disorderScore = StateInt(state[6], "disorder_score");
  e.foregroundPercent = StateInt(state[7], "foreground_percent");
  e.minutiae = StateArray(state[8], py::dtype::of<MinutiaRecord>(), "minutiae");
  e.singularPoints = StateArray(state[9], py::dtype::of<SingularRecord>(), "singular_points");
  e.grid = StateArray(state[10], py::dtype::of<uint8_t>(), "grid");
  if (!py::isinstance<py::bytes>(state[11]) || !py::isinstance<py::list>(state[12])) {
    throw py::type_error("Extraction state: template is not bytes or feedback not a list");
  }
  e.templateBytes = py::reinterpret_borrow<py::bytes>(state[11]);
  e.feedback = py::reinterpret_borrow<py::list>(state[12]);
  if (!state[13].is_none() && !py::isinstance<py::dict>(state[13])) {
    throw py::type_error("Extraction state: intermediates is neither None nor a dict");
  }
  e.intermediates = state[13];
  return e;
}

// Two extractions are equal when every field is: the arrays by shape, type
// and values, the intermediates raster by raster.
bool ExtractionsEqual(const Extraction& a, const Extraction& b) {
  const py::object arrayEqual = py::module_::import("numpy").attr("array_equal");
  const auto same = [&](const py::array& x, const py::array& y) {
    return x.dtype().equal(y.dtype()) && arrayEqual(x, y).cast<bool>();
  };
  if (a.width != b.width || a.height != b.height || a.dpi != b.dpi || a.result != b.result ||
      a.quality != b.quality || a.disorderScore != b.disorderScore ||
      a.foregroundPercent != b.foregroundPercent || !same(a.minutiae, b.minutiae) ||
      !same(a.singularPoints, b.singularPoints) || !same(a.grid, b.grid) ||
      !a.templateBytes.equal(b.templateBytes) || !a.feedback.equal(b.feedback)) {
    return false;
  }
  if (a.intermediates.is_none() || b.intermediates.is_none()) {
    return a.intermediates.is_none() && b.intermediates.is_none();
  }
  const py::dict x = a.intermediates, y = b.intermediates;
  if (x.size() != y.size()) return false;
  for (const auto item : x) {
    if (!y.contains(item.first)) return false;
    const py::object other = y[item.first];
    if (!py::isinstance<py::array>(item.second) || !py::isinstance<py::array>(other)) {
      if (!item.second.equal(other)) return false;
      continue;
    }
    if (!same(py::reinterpret_borrow<py::array>(item.second),
              py::reinterpret_borrow<py::array>(other))) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vamor_python

PYBIND11_MODULE(_vamor, m) {
  using namespace vamor_python;
  m.doc() = "Fingerprint image quality and minutiae extraction (compiled core of vamor).";
  PYBIND11_NUMPY_DTYPE(MinutiaRecord, x, y, direction, type, spread);
  PYBIND11_NUMPY_DTYPE(SingularRecord, x, y, direction, type);

  py::class_<Extraction>(m, "Extraction",
                         "The features and the template of one image, as returned by extract().")
      .def_readonly("width", &Extraction::width, "Width of the image given, in pixels.")
      .def_readonly("height", &Extraction::height, "Height of the image given, in pixels.")
      .def_readonly("dpi", &Extraction::dpi, "Resolution the image was taken at.")
      .def_readonly("result", &Extraction::result,
                    "0 when the extraction passed, -103 when its disorder score reached the "
                    "pass limit; the disorder score itself when parameter 11000 is set.")
      .def_readonly("quality", &Extraction::quality, "Quality score 0..120.")
      .def_readonly("disorder_score", &Extraction::disorderScore,
                    "Mean ridge disorder over the foreground, 0..255 (low is clear; 255 also "
                    "means no foreground).")
      .def_readonly("foreground_percent", &Extraction::foregroundPercent,
                    "Share of the 500 dpi image that is fingerprint, 0..99.")
      .def_readonly("minutiae", &Extraction::minutiae,
                    "Structured array (x, y, direction, type, spread) of int32, one row per "
                    "minutia, in pixels of the 500 dpi image; direction 0..239 in steps of "
                    "1.5 degrees, type 0 ridge ending, 1 bifurcation.")
      .def_readonly("singular_points", &Extraction::singularPoints,
                    "Structured array (x, y, direction, type) of int32: cores (type 1), "
                    "deltas (-1), whorl centres (2).")
      .def_readonly("grid", &Extraction::grid,
                    "Block orientations, uint8 array of (rows, cols) blocks of 16x16 pixels: "
                    "0..119 orientation, 127 unknown, 255 background or unreliable.")
      .def_readonly("template", &Extraction::templateBytes, "The byte-coded template.")
      .def_readonly("feedback", &Extraction::feedback,
                    "Capture feedback: a list of dicts with 'code' (empty, contrast, small, "
                    "edge, disorder, failed, dpi), 'message' (a sentence for the operator), "
                    "and 'sides' for edge, 'region' for disorder or 'suggested_dpi' for dpi. "
                    "Empty for a clean capture.")
      .def_readonly("intermediates", &Extraction::intermediates,
                    "With extract(intermediates=True), a dict of the 500 dpi rasters the "
                    "extraction made, as (height, width) arrays: input, conditioned, "
                    "orientation (0..119, 127 unknown), disorder (0..255), foreground (bool), "
                    "binary and skeleton (0 ridge); otherwise None.")
      .def("__repr__", &ExtractionRepr)
      .def(
          "__eq__",
          [](const Extraction& a, const py::object& b) -> py::object {
            if (!py::isinstance<Extraction>(b))
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(ExtractionsEqual(a, b.cast<const Extraction&>()));
          },
          py::is_operator())
      .def(py::pickle(&ExtractionState, &ExtractionFromState))
      // Protocols 0 and 1 would make the instance by a route that stops the
      // interpreter for a compiled class; protocol 2's recipe (the class's
      // __new__, then __setstate__) serves them all.
      .def("__reduce_ex__", [](const py::object& self, int protocol) {
        return py::module_::import("builtins")
            .attr("object")
            .attr("__reduce_ex__")(self, protocol < 2 ? 2 : protocol);
      });

  // The documented entry points are vamor.quality() and vamor.extract(),
  // which check their keywords in Python before they come here.
  m.def("quality", &Quality, py::arg("image"), py::arg("dpi") = py::none(),
        "Quality score 0..120 of a grey fingerprint image (see vamor.quality).");
  m.def("extract", &Extract, py::arg("image"), py::arg("dpi") = py::none(),
        py::arg("profile") = py::none(), py::arg("params") = py::none(),
        py::arg("intermediates") = false, py::arg("capture") = "live",
        "Minutiae, singular points, orientation grid and template (see vamor.extract).");
  m.def("check_settings", &CheckSettings, py::arg("profile") = py::none(),
        py::arg("params") = py::none(),
        "Raises what extract() would raise for this profile and these parameters.");
  m.def("read_pgm", &ReadPgm, py::arg("path"),
        R"doc(Reads an 8-bit binary PGM (P5) file into a 2-D uint8 array.

path: str, bytes or os.PathLike. Only regular files of at most 1 GiB are
read. Raises the OSError of Python's open() (FileNotFoundError,
PermissionError, IsADirectoryError) when the file cannot be opened, and
ValueError naming the file and the cause when it is not a regular file or
not a valid PGM file; a path holding a NUL raises ValueError.)doc");
#ifdef VAMOR_HAVE_TEMPLATE_DECODER
  vamor_python::BindTemplateDecoder(m);
#endif
  vamor_python::BindMinutiaRecords(m);
  vamor_python::BindCompare(m);
  vamor_python::BindEvaluate(m);
#ifdef VAMOR_HAVE_IMAGE_READERS
  // (pybind11 keeps a copy of the text.)
  m.def("_read_image", &ReadImage, py::arg("path"), py::arg("override_dpi"), py::arg("default_dpi"),
        py::arg("trust"), ReadImageDoc().c_str());
  // For the tests: the readers' budget in bytes (1 GiB unless changed).
  m.def(
      "_set_decode_budget",
      [](uint64_t bytes) { vamor_tool::DecodeBudget::Process().SetTotal(bytes); },
      py::arg("bytes"));
  m.def("image_formats", &ImageFormats,
        R"doc(The formats read_image() reads, as a list of dicts: "names" (the names a
user knows the format by), "extensions" (those a folder's files are picked by,
with the dot) and "resolution" (where a file of it states its resolution, or
None when it cannot).)doc");
  m.def("_read_image_for_row", &ReadImageForRow, py::arg("path"), py::arg("override_dpi"),
        py::arg("override_source"));
#endif

  m.def("_choose_file_resolution", &ChooseFileResolution, py::arg("file_dpi"), py::arg("unitless"));

  m.attr("MIN_DPI") = vamor::kMinDpi;
  m.attr("MAX_DPI") = vamor::kMaxDpi;
}
