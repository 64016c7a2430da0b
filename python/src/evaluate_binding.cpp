// evaluate_tables(...): the evaluation of a comparison table and a quality
// table, both given as their text, returned as the JSON object that
// `vamor evaluate --json` prints. The tables are read and evaluated without
// the GIL; a table that cannot be evaluated raises ValueError naming its
// line.
#include "evaluate_binding.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "comparison_input.h"
#include "delimited_text.h"
#include "evaluation.h"
#include "evaluation_report.h"

namespace py = pybind11;

namespace vamor_python {
namespace {

// The tables and names arrive as bytes (UTF-8, with the surrogate escapes of
// file names that are not valid UTF-8 turned back into their bytes) and the
// JSON leaves as bytes, so that such names pass through as the tool reads them.
py::bytes EvaluateTables(const std::string& comparisons, const std::string& comparisonsSource,
                         const std::string& qualities, const std::string& qualitiesSource,
                         const std::vector<std::string>& qualityColumns,
                         const std::vector<std::string>& lowerBetter, bool distances,
                         const std::string& identityColumn, const std::string& namePattern,
                         const std::string& group, bool groupByFolder,
                         const std::vector<double>& fmrs, double maxReject, size_t resamples,
                         double confidence, py::object seed, unsigned threads) {
  vamor_evaluate::InputOptions input;
  input.distances = distances;
  input.qualityColumns = qualityColumns;
  input.lowerBetter = lowerBetter;
  input.identityColumn = identityColumn;
  input.namePattern = namePattern;
  input.groupColumn = group;
  input.groupByFolder = groupByFolder;
  vamor_evaluate::EvaluationOptions options;
  options.distances = distances;
  options.fmrs = fmrs;
  options.maxReject = maxReject;
  options.resamples = resamples;
  options.confidence = confidence;
  if (!seed.is_none()) options.seed = seed.cast<uint64_t>();
  options.threads = threads;
  std::string json;
  {
    py::gil_scoped_release release;
    try {
      vamor_evaluate::EvaluationInput tables;
      vamor_evaluate::ReadComparisons(comparisons, comparisonsSource, input, &tables);
      vamor_evaluate::ReadQualities(qualities, qualitiesSource, input, &tables);
      vamor_evaluate::FinishInput(input, &tables);
      json = vamor_evaluate::EvaluationJson(vamor_evaluate::Evaluate(tables, options));
    } catch (const vamor_evaluate::InputError& e) {
      py::gil_scoped_acquire acquire;
      const std::string what = e.what();
      const py::object message = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
          what.data(), static_cast<Py_ssize_t>(what.size()), "surrogateescape"));
      if (!message) throw py::error_already_set();
      PyErr_SetObject(PyExc_ValueError, message.ptr());
      throw py::error_already_set();
    }
  }
  return py::bytes(json);
}

}  // namespace

void BindEvaluate(py::module_& m) {
  m.def("evaluate_tables", &EvaluateTables, py::arg("comparisons"), py::arg("comparisons_source"),
        py::arg("qualities"), py::arg("qualities_source"), py::arg("quality_columns"),
        py::arg("lower_better"), py::arg("distances"), py::arg("identity_column"),
        py::arg("name_pattern"), py::arg("group"), py::arg("group_by_folder"), py::arg("fmr"),
        py::arg("max_reject"), py::arg("resamples"), py::arg("confidence"), py::arg("seed"),
        py::arg("threads"),
        "Error versus reject of two tables' text as a JSON object (see vamor.evaluate).");
}

}  // namespace vamor_python
