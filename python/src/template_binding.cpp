/*
 * Decodes template bytes into a Template object whose parts Python sees as NumPy arrays. Decode
 * copies the input, runs the decoder and then copies its results into new arrays, so nothing
 * returned refers to the input or to the decoder's buffers. BindTemplateDecoder registers the
 * record layouts those arrays need, the class and the decode() function. The work is done with the
 * GIL held throughout.
 */
#include "template_binding.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "template/template_decoder.h"

namespace py = pybind11;

namespace vamor_python {
namespace {

// One row of the minutiae array, 20 bytes. Decode fills it by position, so the field order here
// must match the braces there, and Python sees only the fields listed in BindTemplateDecoder.
struct DecodedMinutiaRecord {
  int32_t x;
  int32_t y;
  int32_t direction;
  int32_t type;
  int32_t spread;
};

// One row of the singular points array, 16 bytes, under the same rules as the minutia row but with
// no spread.
struct DecodedSingularRecord {
  int32_t x;
  int32_t y;
  int32_t direction;
  int32_t type;
};

// Holds Python references, so it must be created, copied and destroyed with the GIL held.
struct Template {
  int flags = 0;
  int quality = 0;
  int originX = 0;
  int originY = 0;
  py::array minutiae;
  py::array singularPoints;
  py::object grid;  // None when the template carries no grid stream
};

Template Decode(const py::object& data) {
  if (py::isinstance<py::str>(data)) {
    throw py::type_error("template must be bytes-like, not str");
  }
  // Needed because PyBytes_FromObject also accepts iterables of integers: without this test a list
  // such as [1, 2, 3] would be turned into three bytes and decoded.
  if (!PyObject_CheckBuffer(data.ptr())) {
    throw py::type_error("template must be bytes-like, not " +
                         std::string(py::str(py::type::handle_of(data).attr("__name__"))));
  }
  // bytes() of any buffer gives one contiguous copy that lives while decoding.
  auto copy = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(data.ptr()));
  if (!copy) throw py::error_already_set();
  const std::string bytes = copy;
  vamor::DecodedTemplate decoded;
  std::string error;
  if (!vamor::DecodeTemplate(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded,
                             &error)) {
    throw py::value_error("not a valid template: " + error);
  }
  Template t;
  t.flags = decoded.flags;
  t.quality = decoded.quality;
  t.originX = decoded.originX;
  t.originY = decoded.originY;
  // Sized from the decoded vector, so a template without minutiae gives an array of length 0, not
  // None.
  py::array_t<DecodedMinutiaRecord> minutiae(static_cast<py::ssize_t>(decoded.minutiae.size()));
  // Unchecked access tests no index; the loop stays in range because it runs over the same vector
  // that gave the array its length.
  auto m = minutiae.mutable_unchecked<1>();
  for (size_t i = 0; i < decoded.minutiae.size(); ++i) {
    const auto& d = decoded.minutiae[i];
    m(static_cast<py::ssize_t>(i)) = DecodedMinutiaRecord{d.x, d.y, d.direction, d.type, d.spread};
  }
  py::array_t<DecodedSingularRecord> singular(
      static_cast<py::ssize_t>(decoded.singularPoints.size()));
  auto s = singular.mutable_unchecked<1>();
  for (size_t i = 0; i < decoded.singularPoints.size(); ++i) {
    const auto& d = decoded.singularPoints[i];
    s(static_cast<py::ssize_t>(i)) = DecodedSingularRecord{d.x, d.y, d.direction, d.type};
  }
  t.minutiae = std::move(minutiae);
  t.singularPoints = std::move(singular);
  // hasGrid, not the number of cells, decides between an array and None, so a grid stream with no
  // cells still gives an empty array.
  if (decoded.hasGrid) {
    py::array_t<uint8_t> grid(
        {static_cast<py::ssize_t>(decoded.gridRows), static_cast<py::ssize_t>(decoded.gridCols)});
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    // The length copied comes from gridCells, so it has to agree with the shape: 20 rows of 16
    // columns take 320 cells.
    if (!decoded.gridCells.empty()) {
      std::memcpy(grid.mutable_data(), decoded.gridCells.data(), decoded.gridCells.size());
    }
    t.grid = std::move(grid);
  } else {
    t.grid = py::none();
  }
  return t;
}

std::string TemplateRepr(const Template& t) {
  std::string grid = "None";
  if (!t.grid.is_none()) {
    py::tuple shape = t.grid.attr("shape");
    // Columns come first, the reverse of the array's shape: a grid of shape (20, 16) prints as
    // 16x20.
    grid = std::to_string(shape[1].cast<int>()) + "x" + std::to_string(shape[0].cast<int>());
  }
  return "Template(quality=" + std::to_string(t.quality) + ", origin=(" +
         std::to_string(t.originX) + ", " + std::to_string(t.originY) +
         "), minutiae=" + std::to_string(py::len(t.minutiae)) +
         ", singular_points=" + std::to_string(py::len(t.singularPoints)) + ", grid=" + grid + ")";
}

}  // namespace

void BindTemplateDecoder(py::module_& m) {
  // Both layouts must be registered before Decode first builds an array of them, since pybind11
  // looks up the dtype at run time and throws when it is missing.
  PYBIND11_NUMPY_DTYPE(DecodedMinutiaRecord, x, y, direction, type, spread);
  PYBIND11_NUMPY_DTYPE(DecodedSingularRecord, x, y, direction, type);
  py::class_<Template>(m, "Template", "A template read back into its parts by decode().")
      .def_readonly("flags", &Template::flags,
                    "Section flags: bit 0 spread bytes, bit 1 singular points, bit 2 grid.")
      .def_readonly("quality", &Template::quality, "Quality score stored in the template.")
      .def_property_readonly(
          "origin", [](const Template& t) { return py::make_tuple(t.originX, t.originY); },
          "(x, y) that the record offsets are relative to.")
      .def_readonly("minutiae", &Template::minutiae,
                    "Structured array (x, y, direction, type, spread) of int32, in image "
                    "pixels; spread 255 when the template carries no spread bytes.")
      .def_readonly("singular_points", &Template::singularPoints,
                    "Structured array (x, y, direction, type) of int32; type 1 core, -1 delta, "
                    "2 whorl centre, 0 any other kind.")
      .def_readonly("grid", &Template::grid,
                    "Block orientations as a uint8 array of (rows, cols), or None when the "
                    "template has no grid stream.")
      .def("__repr__", &TemplateRepr)
      // Protocols 0 and 1 would otherwise stop the interpreter trying to make
      // an instance of a compiled class; the template's bytes are what to keep.
      .def("__reduce__", [](const Template&) -> py::object {
        // Python's default __reduce_ex__ defers to an overridden __reduce__, so this error is
        // raised for every pickle protocol and for copy.copy() as well.
        throw py::type_error(
            "cannot pickle a vamor.Template: pickle the template bytes and decode() them again");
      });

  m.def("decode", &Decode, py::arg("template"),
        R"doc(Reads a template (bytes-like) back into minutiae, singular points and grid.

Raises ValueError naming the byte where a malformed or truncated template
stops making sense, TypeError for anything that is not bytes-like.)doc");
}

}  // namespace vamor_python
