// Python binding of the minutia matcher: the similarity of two prints.
#pragma once

#include <pybind11/pybind11.h>

namespace vamor_python {

// Adds compare() to the compiled module.
void BindCompare(pybind11::module_& m);

}  // namespace vamor_python
