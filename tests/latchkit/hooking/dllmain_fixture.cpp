// A library that hooks Direct3DCreate9 from its DllMain, under the loader
// lock, and unhooks on unload, as the hook library does.
#include <windows.h>

#include <d3d9.h>

#include "latchkit.h"

namespace {

using Create9Fn = IDirect3D9*(WINAPI*)(UINT);
PVOID g_real = nullptr;
LONG g_calls = 0;
LONG g_attachResult = -1;

IDirect3D9* WINAPI HookedCreate(UINT version) {
  InterlockedIncrement(&g_calls);
  return reinterpret_cast<Create9Fn>(g_real)(version);
}

}  // namespace

extern "C" __declspec(dllexport) LONG WINAPI FixtureCalls() { return g_calls; }
extern "C" __declspec(dllexport) LONG WINAPI FixtureAttachResult() { return g_attachResult; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Through the static import: the address is the import stub or the
    // function itself, and either leads to the same hook.
    g_real = reinterpret_cast<PVOID>(&Direct3DCreate9);
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourAttach(&g_real, reinterpret_cast<PVOID>(HookedCreate));
    g_attachResult = DetourTransactionCommit();
  } else if (reason == DLL_PROCESS_DETACH) {
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourDetach(&g_real, reinterpret_cast<PVOID>(HookedCreate));
    DetourTransactionCommit();
  }
  return TRUE;
}
