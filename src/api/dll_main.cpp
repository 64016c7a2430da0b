// The entry point the Windows loader calls for Vamor.dll. Only the Windows
// build has it; elsewhere library_entry.cpp hooks load and unload through
// module constructors and destructors.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "api/extract_context.h"
#include "core/allocation.h"

// Process attach creates the process-wide default context and refuses the
// load when it cannot be made; process detach releases it (and reports
// failure when there was none, which the loader ignores). A thread's end
// releases the raster blocks it kept for its next call, as process detach
// does for the thread that unloads the library; nothing else changes then.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return vamor::CreateDefaultContext() ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      vamor::ReleaseKeptBlocks();
      return TRUE;
    case DLL_PROCESS_DETACH:
      vamor::ReleaseAtUnload();
      return vamor::ReleaseDefaultContext() ? TRUE : FALSE;
    default:
      return TRUE;
  }
}

#endif  // _WIN32
