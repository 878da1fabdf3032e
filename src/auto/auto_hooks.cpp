// Pacemark_AUTO.dll: every API's hooks, each placed when the API's DLLs are
// in the process: at load for those the game has already, and after any
// later load, whatever its path (LoadLibrary*, LdrLoadDll, a DLL's imports,
// a delay load).
//
// When: all of them end in ntdll's LdrLoadDll, so its hook is where a load
// has finished: the new DLLs have run their entries, the loader's lock is
// held only if the caller held it already (a DLL's entry loading another),
// and the API may be called (Direct3D 9's placement makes an object). The
// loader's DLL notification (Vista and later) says on the way in whether an
// API's DLL came, so that other loads cost one flag; it runs under the
// loader's lock before the new DLL is initialised, so it does nothing else.
// Without notifications every load is followed by a look. A DLL already in
// the process is never loaded by us, and one the game never loads is never
// touched.
#include <windows.h>

#include <cstddef>

#include "api_hooks.h"
#include "hook_library.h"
#include "hook_registry.h"
#include "late_imports.h"
#include "present_layers.h"

namespace {

// ntdll's loader interface (documented for LdrRegisterDllNotification; the
// toolchain's headers declare neither).
struct CountedString {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};
struct DllNotificationData {  // LDR_DLL_NOTIFICATION_DATA, loaded or unloaded alike
  ULONG flags;
  const CountedString* fullDllName;
  const CountedString* baseDllName;
  void* dllBase;
  ULONG sizeOfImage;
};
constexpr ULONG kDllLoaded = 1;  // LDR_DLL_NOTIFICATION_REASON_LOADED
using DllNotificationFn = VOID(CALLBACK*)(ULONG reason, const DllNotificationData* data, void* context);
using RegisterDllNotificationFn = LONG(NTAPI*)(ULONG flags, DllNotificationFn notification, void* context,
                                               void** cookie);
using UnregisterDllNotificationFn = LONG(NTAPI*)(void* cookie);
using LdrLoadDllFn = LONG(NTAPI*)(PWSTR searchPath, PULONG flags, CountedString* name, void** base);
using LoadLibraryExWFn = HMODULE(WINAPI*)(LPCWSTR name, HANDLE file, DWORD flags);

// One API: the DLLs whose arrival may bring hooks of it, and what places them.
struct Api {
  const wchar_t* dlls[4];
  void (*place)();
};
const Api kApis[] = {
    {{L"d3d8.dll"}, &PlaceD3D8Hooks},
    {{L"d3d9.dll"}, &PlaceD3D9Hooks},
    // Direct3D 12 presents through dxgi, which it loads.
    {{L"dxgi.dll", L"d3d10.dll", L"d3d10_1.dll", L"d3d11.dll"}, &PlaceDxgiHooks},
    {{L"opengl32.dll"}, &PlaceOglHooks},
    {{L"vulkan-1.dll"}, &PlaceVkHooks},
};
constexpr size_t kApiCount = sizeof kApis / sizeof kApis[0];
constexpr size_t kDllsPerApi = sizeof kApis[0].dlls / sizeof kApis[0].dlls[0];

// Per process, not shared. A DLL is claimed once, by the first thread that
// sees it loaded; the placement it brings follows on that thread.
volatile LONG claimed[kApiCount][kDllsPerApi];
// Set by the notification when a DLL of kApis came in; always set without
// notifications.
volatile LONG arrivals = 1;
bool notified = false;
void* notificationCookie = nullptr;

// Ends the notifications when the library goes (its static objects go at
// unload, after the entry has taken the hooks off): none may call into a
// library that is no longer there.
struct NotificationEnd {
  ~NotificationEnd() {
    if (!notified) return;
    notified = false;
    const auto unregister = reinterpret_cast<UnregisterDllNotificationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrUnregisterDllNotification")));
    if (unregister) unregister(notificationCookie);
  }
} notificationEnd;

Stage<LdrLoadDllFn> ldrLoadDll;
Stage<LoadLibraryExWFn> loadLibraryExW;

bool SameName(const CountedString& name, const wchar_t* dll) {
  const size_t count = name.length / sizeof(wchar_t);
  for (size_t i = 0; i < count; ++i) {
    if (dll[i] == L'\0' || towlower(name.buffer[i]) != dll[i]) return false;
  }
  return dll[count] == L'\0';
}

// Under the loader's lock, before the DLL's entry: only a flag.
VOID CALLBACK DllNotification(ULONG reason, const DllNotificationData* data, void*) {
  if (reason != kDllLoaded || !data || !data->baseDllName || !data->baseDllName->buffer) return;
  for (const Api& api : kApis) {
    for (const wchar_t* dll : api.dlls) {
      if (dll && SameName(*data->baseDllName, dll)) InterlockedExchange(&arrivals, 1);
    }
  }
}

// Places the hooks of every API one of whose DLLs is now loaded and was not
// before. The API's calls are bound first; an API whose DLL lacks one of
// them is left unhooked.
void PlaceArrived() {
  if (notified && InterlockedExchange(&arrivals, 0) == 0) return;
  for (size_t a = 0; a < kApiCount; ++a) {
    bool due = false;
    for (size_t d = 0; d < kDllsPerApi; ++d) {
      const wchar_t* dll = kApis[a].dlls[d];
      if (!dll || claimed[a][d] || !GetModuleHandleW(dll)) continue;
      if (InterlockedExchange(&claimed[a][d], 1) == 0 && BindLateImports(dll)) due = true;
    }
    if (due) kApis[a].place();
  }
}

// The loader's last word on any load; the error the caller reads is kept.
LONG NTAPI HookedLdrLoadDll(PWSTR searchPath, PULONG flags, CountedString* name, void** base) {
  const LONG status = ldrLoadDll.Real()(searchPath, flags, name, base);
  const DWORD error = GetLastError();
  PlaceArrived();
  SetLastError(error);
  return status;
}

// Where ntdll's function cannot be hooked: every LoadLibrary* ends here.
HMODULE WINAPI HookedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  const HMODULE module = loadLibraryExW.Real()(name, file, flags);
  const DWORD error = GetLastError();
  PlaceArrived();
  SetLastError(error);
  return module;
}

}  // namespace

// The universal library imports nothing of any API: the entry's reference
// list names nothing.
extern "C" const void* const pacemarkImports[] = {nullptr};

void PlaceLoadHooks() {
  SkipPresentsFromGraphicsLayers();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (const auto registerNotification = reinterpret_cast<RegisterDllNotificationFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")))) {
    notified = registerNotification(0, &DllNotification, nullptr, &notificationCookie) >= 0;
  }
  const ExportHook loads[] = {HookExport(L"ntdll.dll", "LdrLoadDll", ldrLoadDll, &HookedLdrLoadDll)};
  PlaceExports(loads);
  if (!ldrLoadDll.placed()) {
    const ExportHook fallbacks[] = {
        HookExport(L"kernelbase.dll", "LoadLibraryExW", loadLibraryExW, &HookedLoadLibraryExW),
        HookExport(L"kernel32.dll", "LoadLibraryExW", loadLibraryExW, &HookedLoadLibraryExW)};
    PlaceExports(fallbacks);
  }
  // What the game has already; arrivals starts set, so this always looks.
  InterlockedExchange(&arrivals, 1);
  PlaceArrived();
}
