// VamorProbe.dll: the objects of Vamor.dll, DllMain included, plus this file,
// which lets a test program watch the loader hooks at work. The program that
// loads the probe exports two functions that this file looks up:
//   void VamorProbeEvent(int event, const void* context)  receives the events below;
//   int VamorProbeFailContext(void)  non-zero makes every context allocation fail.
// The probe also exports the default context, the quality formula and the
// whole template of an image.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "loader_probe.h"

#include <windows.h>

#include <cstdlib>
#include <new>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "extract/extract_features.h"
#include "proc_address.h"

namespace {

using EventFunction = void (*)(int event, const void* context);
using FailFunction = int (*)();

template <typename Function>
Function HostFunction(const char* name) {
  return ProcAddress<Function>(GetModuleHandleW(nullptr), name);
}

void Report(int event, const void* context) {
  if (auto report = HostFunction<EventFunction>("VamorProbeEvent")) report(event, context);
}

// A context is the only object of its size that the library takes with
// nothrow new; other blocks of that size (a ring's row bookkeeping, say) may
// come and go through sized delete, so only blocks handed out as contexts
// are reported when they return. A few slots suffice: a call holds at most
// the default context and its own.
bool IsContextSize(std::size_t size) {
  return size == sizeof(vamor::ExtractContext);
}

const void* liveContexts[16];

void NoteCreated(const void* block) {
  for (const void*& slot : liveContexts) {
    if (slot == nullptr) {
      slot = block;
      return;
    }
  }
}

bool TakeCreated(const void* block) {
  for (const void*& slot : liveContexts) {
    if (slot == block) {
      slot = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (IsContextSize(size)) {
    auto fail = HostFunction<FailFunction>("VamorProbeFailContext");
    if (fail != nullptr && fail() != 0) {
      Report(kProbeContextRefused, nullptr);
      return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr) {
      NoteCreated(block);
      Report(kProbeContextCreated, block);
    }
    return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

// The library's other allocations come from the runtime's operator new,
// which takes them from malloc too.
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr && IsContextSize(size) && TakeCreated(block)) {
    Report(block == vamor::DefaultContext() ? kProbeDefaultContextReleased : kProbeContextReleased,
           block);
  }
  std::free(block);
}

extern "C" __declspec(dllexport) vamor::ExtractContext* ProbeDefaultContext() {
  return vamor::DefaultContext();
}

extern "C" __declspec(dllexport) int ProbeQualityScore(int foregroundPercent, int disorderScore) {
  return vamor::QualityScore(foregroundPercent, disorderScore);
}

extern "C" __declspec(dllexport) int ProbeMaxTemplateBytes() {
  return vamor::kMaxTemplateBytes;
}

// ExtractTemplate at 500 dpi with a new context's defaults (grid stream on);
// `out` holds ProbeMaxTemplateBytes() bytes. Returns ExtractTemplate's result.
extern "C" __declspec(dllexport) int ProbeExtractTemplate(int width, int height,
                                                          const unsigned char* pixels,
                                                          unsigned char* out, int* outLen) {
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  if (context == nullptr) return vamor::kResultOutOfMemory;
  const int result = vamor::ExtractTemplate(width, height, pixels, 500, out, outLen, context);
  vamor::FreeExtractContext(context);
  return result;
}
