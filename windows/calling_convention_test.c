/* The calling contract of the export, checked on the machine code level:
 * the function is found under its plain name only, removes its own 12 bytes
 * of arguments (stdcall), keeps the registers a Windows caller relies on,
 * gives the same score whatever the alignment of the caller's stack, turns
 * bad arguments into 0 and survives being unloaded and loaded again; and,
 * given VamorExtract.dll, that its extraction gives the same features at
 * every alignment.
 *   calling_convention_test PATH\Vamor.dll LIST [PATH\VamorExtract.dll] */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "image_list.h"
#include "vamor_extract.h"

/* int CallWithStack(void* function, const int* args, int count, int pad,
 *                   int* popped, int* registersKept)
 * Calls function(args[0], ..., args[count - 1]) with the stack pointer
 * 16-byte aligned minus `pad` before the argument pushes. *popped receives
 * the argument bytes the callee removed (4 * count for stdcall, 0 for cdecl);
 * *registersKept is 1 when ebx, esi and edi came back unchanged. Returns what
 * the callee returned. */
int CallWithStack(void* function, const int* args, int count, int pad, int* popped,
                  int* registersKept);
__asm__(
    ".text\n"
    ".globl _CallWithStack\n"
    "_CallWithStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  subl $4, %esp\n" /* -16(%ebp): stack pointer before the pushes */
    "  andl $-16, %esp\n"
    "  subl 20(%ebp), %esp\n"
    "  movl %esp, -16(%ebp)\n"
    "  movl %esp, %esi\n"
    "  movl $0x13579bdf, %ebx\n"
    "  movl $0x2468ace0, %edi\n"
    "  movl 12(%ebp), %eax\n"
    "  movl 16(%ebp), %ecx\n"
    "2:\n" /* the arguments, last one first */
    "  testl %ecx, %ecx\n"
    "  jz 3f\n"
    "  decl %ecx\n"
    "  pushl (%eax,%ecx,4)\n"
    "  jmp 2b\n"
    "3:\n"
    "  call *8(%ebp)\n"
    "  movl -16(%ebp), %ecx\n"
    "  subl %esp, %ecx\n" /* bytes the callee left on the stack */
    "  movl 16(%ebp), %edx\n"
    "  shll $2, %edx\n"
    "  subl %ecx, %edx\n"
    "  movl 24(%ebp), %ecx\n"
    "  movl %edx, (%ecx)\n"
    "  xorl %edx, %edx\n"
    "  cmpl $0x13579bdf, %ebx\n"
    "  jne 1f\n"
    "  cmpl $0x2468ace0, %edi\n"
    "  jne 1f\n"
    "  cmpl -16(%ebp), %esi\n"
    "  jne 1f\n"
    "  movl $1, %edx\n"
    "1:\n"
    "  movl 28(%ebp), %ecx\n"
    "  movl %edx, (%ecx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

static int failures = 0;

#define CHECK(condition, ...)                                     \
  do {                                                            \
    if (!(condition)) {                                           \
      ++failures;                                                 \
      printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #condition); \
      printf(__VA_ARGS__);                                        \
      printf("\n");                                               \
    }                                                             \
  } while (0)

/* Calls through the thunk and checks the stdcall contract on the way. */
static int CheckedCallOf(const char* name, void* function, const int* args, int count, int pad) {
  int popped = -1, kept = 0;
  int result = CallWithStack(function, args, count, pad, &popped, &kept);
  CHECK(popped == 4 * count, "%s pad %d: callee removed %d argument bytes", name, pad, popped);
  CHECK(kept == 1, "%s pad %d: ebx, esi or edi changed", name, pad);
  return result;
}

static int CheckedCall(void* function, int width, int height, const void* pixels, int pad) {
  const int args[3] = {width, height, (int)(INT_PTR)pixels};
  return CheckedCallOf("GetImgQuality", function, args, 3, pad);
}

/* The whole extraction of VamorExtract.dll, its exports compiled as those of
 * Vamor.dll, at every stack alignment: the same features and template each
 * time, with the score the Linux library gives. */
static void CheckExtractLibrary(const char* path, const VamorTestImage* image) {
  typedef VamorContext*(VAMOR_EXTRACT_CALL * CreateFunction)(void);
  typedef void(VAMOR_EXTRACT_CALL * FreeFunction)(VamorContext*);
  static VamorFeatures first, features;
  HMODULE module = LoadLibraryA(path);
  CreateFunction create;
  FreeFunction release;
  void* extract;
  VamorContext* context;
  int pad;
  CHECK(module != NULL, "LoadLibrary(%s): error %lu", path, GetLastError());
  if (module == NULL) return;
  create = (CreateFunction)(void (*)(void))GetProcAddress(module, "VamorCreateContext");
  release = (FreeFunction)(void (*)(void))GetProcAddress(module, "VamorFreeContext");
  extract = (void*)GetProcAddress(module, "VamorExtract");
  CHECK(create != NULL && release != NULL && extract != NULL, "%s: exports missing", path);
  context = create != NULL ? create() : NULL;
  CHECK(context != NULL, "VamorCreateContext returned null");
  if (context != NULL && extract != NULL) {
    for (pad = 0; pad < 16; pad += 4) {
      VamorFeatures* out = pad == 0 ? &first : &features;
      const int args[6] = {(int)(INT_PTR)context,       image->width, image->height,
                           (int)(INT_PTR)image->pixels, 500,          (int)(INT_PTR)out};
      int result;
      memset(out, 0, sizeof *out);
      out->size = sizeof *out;
      result = CheckedCallOf("VamorExtract", extract, args, 6, pad);
      CHECK(result == 0 || result == VAMOR_NOT_PASSED, "VamorExtract pad %d: result %d", pad,
            result);
      CHECK(out->quality == image->linuxQuality, "VamorExtract pad %d: quality %d, Linux %d", pad,
            out->quality, image->linuxQuality);
      CHECK(out->templateLength > 0, "VamorExtract pad %d: no template", pad);
      if (pad > 0) {
        CHECK(memcmp(&features, &first, sizeof features) == 0,
              "VamorExtract pad %d: features differ from those at pad 0", pad);
      }
    }
  }
  if (context != NULL) release(context);
  FreeLibrary(module);
}

int main(int argc, char** argv) {
  VamorTestImage* images = NULL;
  const VamorTestImage* scored = NULL;
  static unsigned char uniform[64 * 64];
  HMODULE module;
  void* function;
  int count, i, pad;

  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: calling_convention_test DLL LIST [EXTRACT_DLL]\n");
    return 2;
  }
  count = VamorLoadImageList(argv[2], &images);
  if (count < 0) return 1;
  /* The image with the highest Linux score, so that a wrong result is least
   * likely to pass as the 0 of a call that failed. */
  for (i = 0; i < count; ++i) {
    if (scored == NULL || images[i].linuxQuality > scored->linuxQuality) scored = &images[i];
  }
  if (scored == NULL) {
    printf("FAIL no images listed\n");
    VamorFreeImageList(images, count);
    return 1;
  }
  printf("scoring %s (Linux quality %d)\n", scored->path, scored->linuxQuality);

  module = LoadLibraryA(argv[1]);
  if (module == NULL) {
    printf("FAIL LoadLibrary(%s): error %lu\n", argv[1], GetLastError());
    VamorFreeImageList(images, count);
    return 1;
  }

  /* Plain name only: the decorated forms a MinGW or MSVC build would make
   * by default must not be there. */
  function = (void*)GetProcAddress(module, "GetImgQuality");
  CHECK(function != NULL, "GetImgQuality not exported");
  CHECK(GetProcAddress(module, "GetImgQuality@12") == NULL, "GetImgQuality@12 exported");
  CHECK(GetProcAddress(module, "_GetImgQuality@12") == NULL, "_GetImgQuality@12 exported");
  CHECK(GetProcAddress(module, "_GetImgQuality") == NULL, "_GetImgQuality exported");
  if (function == NULL) {
    FreeLibrary(module);
    VamorFreeImageList(images, count);
    return 1;
  }

  /* Every stack alignment a 32-bit Windows caller may hand over. */
  for (pad = 0; pad < 16; pad += 4) {
    int q = CheckedCall(function, scored->width, scored->height, scored->pixels, pad);
    CHECK(q == scored->linuxQuality, "pad %d: quality %d, Linux %d (%s)", pad, q,
          scored->linuxQuality, scored->path);
  }

  /* Arguments the library must refuse, through the same checked call so the
   * early returns also honour the calling convention. */
  {
    struct BadCall {
      int width, height;
      const void* pixels;
      const char* what;
    } bad[] = {
        {scored->width, scored->height, NULL, "null pixels"},
        {0, scored->height, scored->pixels, "zero width"},
        {scored->width, 0, scored->pixels, "zero height"},
        {-scored->width, scored->height, scored->pixels, "negative width"},
        {scored->width, -scored->height, scored->pixels, "negative height"},
        {8, 8, scored->pixels, "smaller than one block"},
        {100000, 100000, scored->pixels, "too many pixels"},
        {INT_MAX, INT_MAX, scored->pixels, "size overflowing 32 bits"},
        {INT_MIN, INT_MIN, scored->pixels, "most negative size"},
    };
    for (i = 0; i < (int)(sizeof bad / sizeof bad[0]); ++i) {
      int q = CheckedCall(function, bad[i].width, bad[i].height, bad[i].pixels, 4);
      CHECK(q == 0, "%s: quality %d, want 0", bad[i].what, q);
    }
  }

  /* A featureless image is all background: quality 0. */
  memset(uniform, 200, sizeof uniform);
  CHECK(CheckedCall(function, 64, 64, uniform, 4) == 0, "uniform 64x64 image not scored 0");

  /* Unload and load again: the second attach must serve calls as the first. */
  CHECK(FreeLibrary(module), "FreeLibrary failed, error %lu", GetLastError());
  module = LoadLibraryA(argv[1]);
  CHECK(module != NULL, "second LoadLibrary failed, error %lu", GetLastError());
  if (module != NULL) {
    function = (void*)GetProcAddress(module, "GetImgQuality");
    CHECK(function != NULL, "GetImgQuality missing after reload");
    if (function != NULL) {
      int q = CheckedCall(function, scored->width, scored->height, scored->pixels, 0);
      CHECK(q == scored->linuxQuality, "after reload: quality %d, Linux %d", q,
            scored->linuxQuality);
    }
    CHECK(FreeLibrary(module), "second FreeLibrary failed, error %lu", GetLastError());
  }

  if (argc == 4) CheckExtractLibrary(argv[3], scored);

  VamorFreeImageList(images, count);
  printf("%s: %d failures\n", failures == 0 ? "PASS" : "FAIL", failures);
  return failures == 0 ? 0 : 1;
}
