/*
 * Converts between Python values and standard minutia records, in both directions. Writing checks
 * the image geometry, copies the rows of a structured array into a FeatureSet, asks whether that
 * set fits the chosen format and only then encodes it. Reading decodes the bytes into a record and
 * lays it out as a dict with a list of minutia dicts. Both directions turn a refusal into
 * ValueError, and both translate format names through FormatCode.
 */
#include "minutia_record_binding.h"

#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <string>

#include "api/image_analysis.h"

namespace py = pybind11;

namespace vamor_python {
namespace {

// Names match exactly, so 'ISO' is refused. The reader accepts fewer formats than this function
// does and turns 'xyt' away itself.
int FormatCode(const std::string& name) {
  if (name == "iso") return vamor::kRecordIso;
  if (name == "ansi") return vamor::kRecordAnsi;
  if (name == "xyt") return vamor::kRecordXyt;
  throw py::value_error("format must be 'iso', 'ansi' or 'xyt', not " +
                        py::repr(py::str(name)).cast<std::string>());
}

// The record of an extraction's minutiae (the structured array of
// Extraction.minutiae) taken from a width x height image at dpi.
py::bytes MinutiaRecord(const py::array& minutiae, int width, int height, int dpi, int quality,
                        const std::string& format) {
  const int code = FormatCode(format);
  const std::string refusal = vamor::ImageRefusal(width, height, {dpi, "dpi argument"});
  if (!refusal.empty()) throw py::value_error(refusal);
  int processedWidth = 0;
  int processedHeight = 0;
  vamor::NormalizedSize(width, height, dpi, &processedWidth, &processedHeight);
  auto fs = std::make_unique<vamor::FeatureSet>();
  // Zeroed as a whole because only the quality, the minutia columns and their count are filled
  // below; the other fields reach the encoder as zero.
  std::memset(fs.get(), 0, sizeof(vamor::FeatureSet));
  // Clamped before the cast, which would otherwise wrap: 300 would be stored as 44 and -1 as 255,
  // where they now become 120 and 0.
  fs->quality = static_cast<uint8_t>(quality < 0 ? 0 : quality > 120 ? 120 : quality);
  const py::ssize_t count = py::len(minutiae);
  // The loop writes one entry per row into each minutia column of the FeatureSet, so the count is
  // bounded before the first write.
  if (count > vamor::kMaxMinutiae) throw py::value_error("more minutiae than one extraction holds");
  for (py::ssize_t i = 0; i < count; ++i) {
    const py::object m = minutiae[py::int_(i)];
    // Fields are looked up by name, so the order of the array's columns does not matter; a missing
    // field raises Python's own error.
    fs->minutiaX[i] = m[py::str("x")].cast<int>();
    fs->minutiaY[i] = m[py::str("y")].cast<int>();
    fs->minutiaDir[i] = m[py::str("direction")].cast<int>();
    fs->minutiaType[i] = m[py::str("type")].cast<int>();
    fs->minutiaSpread[i] = m[py::str("spread")].cast<int>();
  }
  fs->minutiaCount = static_cast<int>(count);
  const vamor::RecordFrame frame{width, height, dpi, processedWidth, processedHeight};
  std::string unfit;
  // Needs minutiaCount and the frame already set, and depends on the format code: the same
  // minutiae are judged separately for each format.
  if (!vamor::RecordFits(*fs, frame, code, &unfit)) throw py::value_error(unfit);
  // xyt has its own formatter and leaves here; ISO and ANSI share the encoder below, told apart by
  // the code.
  if (code == vamor::kRecordXyt) return py::bytes(vamor::FormatXytRecord(*fs, frame));
  const auto bytes = vamor::EncodeMinutiaRecord(vamor::RecordFromFeatures(*fs, frame, code));
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::dict ReadMinutiaRecord(const py::bytes& data, const py::object& format) {
  const std::string bytes = data;
  int code = 0;
  if (!format.is_none()) {
    code = FormatCode(format.cast<std::string>());
    if (code == vamor::kRecordXyt) throw py::value_error("only 'iso' and 'ansi' records are read");
  }
  vamor::MinutiaRecord r;
  std::string error;
  if (!vamor::DecodeMinutiaRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  code, &r, &error)) {
    throw py::value_error("cannot read the minutia record: " + error);
  }
  py::list minutiae;
  for (const auto& m : r.minutiae) {
    py::dict d;
    d["type"] = m.type;
    d["x"] = m.x;
    d["y"] = m.y;
    d["angle"] = m.angle;
    d["quality"] = m.quality;
    minutiae.append(d);
  }
  py::dict out;
  // Taken from the decoded record rather than from the argument, so it is also filled in when
  // format was None.
  out["format"] = r.format == vamor::kRecordIso ? "iso" : "ansi";
  out["record_length"] = r.recordLength;
  out["trailing_bytes"] = r.trailingBytes;
  out["product_owner"] = r.productOwner;
  out["product_type"] = r.productType;
  out["equipment"] = r.equipment;
  out["width"] = r.imageWidth;
  out["height"] = r.imageHeight;
  out["x_resolution"] = r.xResolution;
  out["y_resolution"] = r.yResolution;
  out["views"] = r.viewCount;
  out["finger_position"] = r.fingerPosition;
  out["view_number"] = r.viewNumber;
  out["impression_type"] = r.impressionType;
  out["finger_quality"] = r.fingerQuality;
  out["minutiae"] = minutiae;
  out["extended_data_length"] = r.extendedDataLength;
  return out;
}

}  // namespace

void BindMinutiaRecords(py::module_& m) {
  m.def("minutia_record", &MinutiaRecord, py::arg("minutiae"), py::arg("width"), py::arg("height"),
        py::arg("dpi"), py::arg("quality"), py::arg("format"),
        "Standard minutia record of an extraction's minutiae (see vamor.minutia_record).");
  m.def("read_minutia_record", &ReadMinutiaRecord, py::arg("data"), py::arg("format") = py::none(),
        "Header and minutiae of an ISO or ANSI record (see vamor.read_minutia_record).");
}

}  // namespace vamor_python
