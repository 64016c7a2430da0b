/* Vamor: fingerprint image quality.
 *
 * GetImgQuality scores an 8-bit grey fingerprint image scanned at 500 dpi:
 * `height` rows of `width` bytes stored one after another (row stride =
 * width), dark ridges on a light background. The result is 0..120, higher
 * when more of the image is fingerprint and its ridges are clearer; 0 also
 * when the image cannot be scored (null pointer, out of memory, or a size
 * out of range: each side must be 16 to 46340 pixels and the image at most
 * 8388608 pixels, such as 4096 x 2048; such sizes are refused before any
 * pixel is read). The pixels are only read.
 *
 * Threads: each call makes and releases a parameter block of its own, so
 * calls on different threads share nothing. Only when that block cannot be
 * allocated does a call fall back to the process-wide default block, which
 * the library creates at load time; the call then switches off the direction
 * grid there, and that setting stays for later callers.
 */
#ifndef VAMOR_H
#define VAMOR_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VAMOR_BUILDING_DLL)
#define VAMOR_API __declspec(dllexport)
#elif defined(VAMOR_STATIC)
#define VAMOR_API
#else
#define VAMOR_API __declspec(dllimport)
#endif
#if !defined(_WIN64)
#define VAMOR_CALL __stdcall
#else
#define VAMOR_CALL
#endif
#else
#if defined(__GNUC__) && defined(VAMOR_BUILDING_DLL)
#define VAMOR_API __attribute__((visibility("default")))
#else
#define VAMOR_API
#endif
#define VAMOR_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

VAMOR_API int VAMOR_CALL GetImgQuality(int width, int height, const unsigned char* pixels);

/* The same function as a pointer, for callers that load the library at run
 * time (LoadLibrary and GetProcAddress(module, "GetImgQuality") on Windows). */
typedef int(VAMOR_CALL* GetImgQualityFunction)(int width, int height, const unsigned char* pixels);

#ifdef __cplusplus
}
#endif

#endif /* VAMOR_H */
