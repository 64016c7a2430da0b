// Python binding of the template decoder (present when the decoder is built).
#pragma once

#include <pybind11/pybind11.h>

namespace vamor_python {

// Adds decode() and its result type to the module.
void BindTemplateDecoder(pybind11::module_& m);

}  // namespace vamor_python
