// Python binding of the standard minutia records: writing an extraction's
// minutiae as an ISO, ANSI or xyt record, and reading ISO and ANSI records.
#pragma once

#include <pybind11/pybind11.h>

namespace vamor_python {

// Adds minutia_record() and read_minutia_record() to the compiled module.
void BindMinutiaRecords(pybind11::module_& m);

}  // namespace vamor_python
