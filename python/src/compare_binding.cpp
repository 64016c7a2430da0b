// compare(a, b): the matcher's similarity of two prints, each an extraction,
// a decoded template, or a structured array of minutiae (fields x, y,
// direction, type). The preparation and comparison run without the GIL.
#include "compare_binding.h"

#include <pybind11/numpy.h>

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "match/minutia_matcher.h"

namespace py = pybind11;

namespace vamor_python {
namespace {

// One print copied out of its Python objects into plain C++ storage, so nothing here needs the
// interpreter once ReadPrint returns. The grid is stored row after row, rows times cols bytes;
// cols and rows stay 0 when the print has no grid.
struct PrintInput {
  std::vector<vamor::MatchMinutia> minutiae;
  std::vector<uint8_t> grid;
  int cols = 0;
  int rows = 0;
};

// Copies one named field of a structured array into ints, or throws with a message that starts
// with which, the argument's name. A plain array has no field names (None), so it skips the search
// and ends at the same error as a missing field.
std::vector<int> IntField(const py::array& records, const char* name, const char* which) {
  if (!records.dtype().attr("names").is_none()) {
    py::tuple names = records.dtype().attr("names");
    for (auto n : names) {
      if (n.cast<std::string>() == name) {
        const std::string field = std::string(which) + ": the minutiae's field '" + name + "'";
        py::array values = py::reinterpret_borrow<py::array>(records[py::str(name)]);
        // Cast to int, a fraction would be cut off (3.9 read as 3) and a
        // wider integer wrapped round, perhaps into range.
        const char kind = values.dtype().kind();
        if (kind != 'i' && kind != 'u') {
          throw py::type_error(field + " must hold integers, not " +
                               py::str(values.dtype()).cast<std::string>());
        }
        // A field of several values per record (dtype ('x', 'i4', (2,)))
        // would give more values than there are minutiae.
        if (values.ndim() != 1 || values.size() != records.size()) {
          throw py::value_error(field + " must hold one number per minutia");
        }
        std::vector<int> column(static_cast<size_t>(values.size()));
        // Unsigned and signed fields are each widened to 64 bits of their own kind and checked
        // before narrowing. A uint32 value of 4294967295 stays that number here and is refused;
        // narrowed first, it would have become -1.
        if (kind == 'u') {
          // A field's values lie one whole record apart in memory. The c_style conversion packs
          // them together, which is what makes indexing data() by i correct.
          auto wide =
              py::array_t<unsigned long long, py::array::c_style | py::array::forcecast>(values);
          for (size_t i = 0; i < column.size(); ++i) {
            if (wide.data()[i] > static_cast<unsigned long long>(INT_MAX)) {
              throw py::value_error(field + " holds a value beyond 32 bits");
            }
            column[i] = static_cast<int>(wide.data()[i]);
          }
        } else {
          auto wide = py::array_t<long long, py::array::c_style | py::array::forcecast>(values);
          for (size_t i = 0; i < column.size(); ++i) {
            if (wide.data()[i] > INT_MAX || wide.data()[i] < INT_MIN) {
              throw py::value_error(field + " holds a value beyond 32 bits");
            }
            column[i] = static_cast<int>(wide.data()[i]);
          }
        }
        return column;
      }
    }
  }
  throw py::value_error(std::string(which) + ": the minutiae have no field '" + name + "'");
}

// Must run with the GIL held, since it reads attributes and arrays. An object with a minutiae
// attribute supplies its records through it; otherwise the argument itself must be the array.
PrintInput ReadPrint(const py::object& print, const char* which) {
  PrintInput in;
  py::object minutiae = print;
  if (py::hasattr(print, "minutiae")) minutiae = print.attr("minutiae");
  if (!py::isinstance<py::array>(minutiae)) {
    throw py::type_error(std::string(which) +
                         ": expected an Extraction, a Template or a structured array of minutiae");
  }
  py::array records = py::reinterpret_borrow<py::array>(minutiae);
  if (records.ndim() != 1) throw py::value_error(std::string(which) + ": minutiae must be 1-D");
  std::vector<int> x = IntField(records, "x", which);
  std::vector<int> y = IntField(records, "y", which);
  std::vector<int> d = IntField(records, "direction", which);
  std::vector<int> t = IntField(records, "type", which);
  in.minutiae.resize(x.size());
  // One index serves all four columns because IntField has refused any whose length differs from
  // the record count.
  for (size_t i = 0; i < x.size(); ++i) in.minutiae[i] = {x[i], y[i], d[i], t[i]};
  // A bare array or a grid of None leaves the grid empty, and the print is then compared without
  // one.
  if (py::hasattr(print, "grid") && !print.attr("grid").is_none()) {
    auto grid = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>(print.attr("grid"));
    if (grid.ndim() != 2) throw py::value_error(std::string(which) + ": grid must be 2-D");
    in.rows = static_cast<int>(grid.shape(0));
    in.cols = static_cast<int>(grid.shape(1));
    in.grid.assign(grid.data(), grid.data() + grid.size());
  }
  return in;
}

// Runs without the GIL, so it may touch no Python object. Throwing py::value_error is allowed: it
// is an ordinary C++ exception, which pybind11 turns into a Python error only after Compare has
// unwound and taken the GIL back.
void Prepare(const PrintInput& in, const char* which, vamor::MatchTemplate* out) {
  int status = vamor::PrepareMatchTemplate(in.minutiae.data(), static_cast<int>(in.minutiae.size()),
                                           in.cols > 0 && in.rows > 0 ? in.grid.data() : nullptr,
                                           in.cols, in.rows, in.cols, out);
  if (status != vamor::kMatchOk) {
    throw py::value_error(std::string(which) + ": " + vamor::MatchStatusMessage(status));
  }
}

int Compare(const py::object& a, const py::object& b) {
  PrintInput ia = ReadPrint(a, "a");
  PrintInput ib = ReadPrint(b, "b");
  vamor::MatchTemplate ta;
  vamor::MatchTemplate tb;
  // Both prints must be read before this point. Declared last, it is destroyed first, so the GIL
  // is held again on return and on a throw from Prepare.
  py::gil_scoped_release release;
  Prepare(ia, "a", &ta);
  Prepare(ib, "b", &tb);
  return vamor::CompareTemplates(ta, tb);
}

}  // namespace

void BindCompare(py::module_& m) {
  m.def("compare", &Compare, py::arg("a"), py::arg("b"),
        R"doc(Similarity of two fingerprints by their minutiae.

a, b: each an Extraction (vamor.extract), a Template (vamor.decode) or a
structured array of minutiae with integer fields x, y, direction and type,
in pixels of the 500 dpi image. Returns an integer score: 0 when nothing of one print
is found in the other, higher when more agrees; compare(a, b) equals
compare(b, a). Raises ValueError for an empty minutia list or a minutia out
of range, TypeError for a field that does not hold integers. Releases the GIL while it compares.)doc");
}

}  // namespace vamor_python
