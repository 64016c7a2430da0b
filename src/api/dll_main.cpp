// The entry point the Windows loader calls for Vamor.dll. Only the Windows
// build has it; elsewhere library_entry.cpp hooks load and unload through
// module constructors and destructors.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "api/extract_context.h"

// Process attach creates the process-wide default context and refuses the
// load when it cannot be made; process detach releases it (and reports
// failure when there was none, which the loader ignores). Thread attach and
// detach leave everything as it is.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return vamor::CreateDefaultContext() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      return vamor::ReleaseDefaultContext() ? TRUE : FALSE;
    default:
      return TRUE;
  }
}

#endif  // _WIN32
