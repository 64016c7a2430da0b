// Python binding of the evaluation engine: error versus reject of quality
// columns against a matcher's comparisons (vamor.evaluate).
#pragma once

#include <pybind11/pybind11.h>

namespace vamor_python {

// Adds evaluate_tables() to the compiled module.
void BindEvaluate(pybind11::module_& m);

}  // namespace vamor_python
