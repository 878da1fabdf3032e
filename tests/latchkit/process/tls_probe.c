/* A program with a TLS callback of its own: it records which libraries were
   loaded when the loader called it, before the entry point, and ends with
   those bits (1 lkprocess_lib_a.dll, 2 lkprocess_lib_b.dll; 16 when the
   callback never ran). */
#include <windows.h>

static DWORD seenAtTls = 16;

static void NTAPI RecordLibraries(PVOID module, DWORD reason, PVOID reserved) {
  (void)module;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return;
  seenAtTls = 0;
  if (GetModuleHandleA("lkprocess_lib_a.dll")) seenAtTls |= 1;
  if (GetModuleHandleA("lkprocess_lib_b.dll")) seenAtTls |= 2;
}

/* The C runtime's TLS directory calls every pointer in .CRT$XL*. */
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK tlsProbeCallback = RecordLibraries;

int main(void) { return (int)seenAtTls; }
