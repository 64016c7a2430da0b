/* A caller of Vamor.dll and VamorExtract.dll as MSVC builds one: compiled by
 * clang in MSVC mode (_MSC_VER set, no GNU extensions in the headers' path)
 * and linked by lld-link against Vamor.lib and VamorExtract.lib into
 * MsvcCaller.dll, which the Windows tests load to score the images through
 * it. */
#include "vamor.h"
#include "vamor_extract.h"

__declspec(dllexport) int MsvcCallerScore(int width, int height, const unsigned char* pixels) {
  return GetImgQuality(width, height, pixels);
}

__declspec(dllexport) int MsvcCallerExtractScore(int width, int height,
                                                 const unsigned char* pixels) {
  return VamorScore(0, width, height, pixels, 500);
}
