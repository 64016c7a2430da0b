// What the loader hooks of Vamor.dll do, watched through VamorProbe.dll (the
// same objects plus allocation reporting, see loader_probe.cpp): process
// attach creates the default context before any call, threads starting and
// ending leave it alone, a call works on a context of its own, process detach
// releases the default context, and a failed context allocation on attach
// makes the load fail.
//   loader_hooks_test PATH\VamorProbe.dll
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "loader_probe.h"
#include "proc_address.h"
#include "vamor.h"

namespace {

struct Event {
  int kind;
  const void* context;
};

std::vector<Event> events;
int failContext = 0;
int failures = 0;

std::string Describe(const std::vector<Event>& list) {
  static const char* const names[] = {"?", "created", "refused", "released", "default released"};
  std::string text = "[";
  for (const Event& e : list) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%s %p", text.size() > 1 ? ", " : "",
                  names[e.kind >= 1 && e.kind <= 4 ? e.kind : 0], e.context);
    text += item;
  }
  return text + "]";
}

// Compares the events since the last call with `expected` and forgets them.
void ExpectEvents(const char* step, const std::vector<Event>& expected) {
  bool same = events.size() == expected.size();
  for (size_t i = 0; same && i < events.size(); ++i) {
    same = events[i].kind == expected[i].kind && events[i].context == expected[i].context;
  }
  if (!same) {
    ++failures;
    std::printf("FAIL %s: events %s, want %s\n", step, Describe(events).c_str(),
                Describe(expected).c_str());
  } else {
    std::printf("ok   %s: %s\n", step, Describe(events).c_str());
  }
  events.clear();
}

void Expect(bool condition, const char* what) {
  if (!condition) {
    ++failures;
    std::printf("FAIL %s\n", what);
  }
}

using DefaultContextFunction = vamor::ExtractContext* (*)();

struct Probe {
  HMODULE module = nullptr;
  DefaultContextFunction defaultContext = nullptr;
  GetImgQualityFunction getImgQuality = nullptr;
};

bool Load(const char* path, Probe* probe) {
  probe->module = LoadLibraryA(path);
  if (probe->module == nullptr) return false;
  probe->defaultContext = ProcAddress<DefaultContextFunction>(probe->module, "ProbeDefaultContext");
  // The probe is linked without --kill-at: on 32-bit its export keeps the
  // stdcall suffix (64-bit names have none).
#if defined(_WIN64)
  const char* name = "GetImgQuality";
#else
  const char* name = "GetImgQuality@12";
#endif
  probe->getImgQuality = ProcAddress<GetImgQualityFunction>(probe->module, name);
  return probe->defaultContext != nullptr && probe->getImgQuality != nullptr;
}

struct ThreadView {
  DefaultContextFunction defaultContext;
  vamor::ExtractContext* seen;
};

DWORD WINAPI ThreadBody(LPVOID argument) {
  auto* view = static_cast<ThreadView*>(argument);
  // Runs between the thread attach and thread detach notifications.
  view->seen = view->defaultContext();
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void VamorProbeEvent(int kind, const void* context) {
  events.push_back({kind, context});
}

extern "C" __declspec(dllexport) int VamorProbeFailContext() {
  return failContext;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loader_hooks_test PATH\\VamorProbe.dll\n");
    return 2;
  }
  const char* path = argv[1];
  static unsigned char uniform[64 * 64];
  std::memset(uniform, 200, sizeof uniform);

  // Process attach: exactly one context, the default one, before any call.
  Probe probe;
  if (!Load(path, &probe)) {
    std::printf("FAIL LoadLibrary(%s) or its exports, error %lu\n", path, GetLastError());
    return 1;
  }
  vamor::ExtractContext* first = probe.defaultContext();
  Expect(first != nullptr, "no default context after process attach");
  ExpectEvents("process attach", {{kProbeContextCreated, first}});
  Expect(first != nullptr && first->templateGrid == 1 && first->disorderPassLimit == 120,
         "default context does not hold profile 0");

  // Thread attach and detach: nothing is created or released.
  ThreadView view = {probe.defaultContext, nullptr};
  HANDLE thread = CreateThread(nullptr, 0, ThreadBody, &view, 0, nullptr);
  Expect(thread != nullptr, "CreateThread failed");
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  Expect(view.seen == first, "another thread sees another default context");
  Expect(probe.defaultContext() == first, "default context changed by a thread");
  ExpectEvents("thread attach and detach", {});

  // A call makes and frees a context of its own; the default one stays.
  Expect(probe.getImgQuality(64, 64, uniform) == 0, "uniform image not scored 0");
  const void* own = events.size() == 2 && events[0].context != first ? events[0].context : nullptr;
  ExpectEvents("call", {{kProbeContextCreated, own}, {kProbeContextReleased, own}});
  Expect(probe.defaultContext() == first && first->templateGrid == 1,
         "a call changed the default context");

  // A call whose own context cannot be made falls back on the default
  // context, which keeps the grid switched off afterwards.
  failContext = 1;
  Expect(probe.getImgQuality(64, 64, uniform) == 0, "uniform image not scored 0 on fallback");
  failContext = 0;
  ExpectEvents("call without own context", {{kProbeContextRefused, nullptr}});
  Expect(first->templateGrid == 0, "fallback call did not work on the default context");

  // Process detach: the default context is released, nothing else.
  Expect(FreeLibrary(probe.module) != 0, "FreeLibrary failed");
  ExpectEvents("process detach", {{kProbeDefaultContextReleased, first}});

  // Attach refuses the load when the default context cannot be made; the
  // detach that follows has nothing to release.
  failContext = 1;
  HMODULE refused = LoadLibraryA(path);
  const DWORD error = GetLastError();
  failContext = 0;
  Expect(refused == nullptr, "library loaded without a default context");
  if (refused != nullptr) {
    FreeLibrary(refused);
  } else {
    Expect(error == ERROR_DLL_INIT_FAILED, "refused load did not report ERROR_DLL_INIT_FAILED");
  }
  ExpectEvents("refused attach", {{kProbeContextRefused, nullptr}});

  // After a refused load the library loads as new.
  Probe again;
  if (!Load(path, &again)) {
    std::printf("FAIL LoadLibrary after a refused load, error %lu\n", GetLastError());
    return 1;
  }
  vamor::ExtractContext* second = again.defaultContext();
  ExpectEvents("attach after refusal", {{kProbeContextCreated, second}});
  Expect(second != nullptr && second->templateGrid == 1, "fresh default context expected");
  Expect(FreeLibrary(again.module) != 0, "second FreeLibrary failed");
  ExpectEvents("second detach", {{kProbeDefaultContextReleased, second}});

  std::printf("%s: %d failures\n", failures == 0 ? "PASS" : "FAIL", failures);
  return failures == 0 ? 0 : 1;
}
