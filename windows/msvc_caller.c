/* A caller of Vamor.dll as MSVC builds one: compiled by clang in MSVC mode
 * (_MSC_VER set, no GNU extensions in the header's path) and linked by
 * lld-link against Vamor.lib into MsvcCaller.dll, which the Windows tests
 * load to score the images through it. */
#include "vamor.h"

__declspec(dllexport) int MsvcCallerScore(int width, int height, const unsigned char* pixels) {
  return GetImgQuality(width, height, pixels);
}
