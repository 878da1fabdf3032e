/* A program with its own entry point, so nothing of a C runtime runs before it:
   it reports at its first instruction which libraries are loaded already.
   Everything comes through the environment:
     LKPROCESS_REPORT  file to write "key=value" lines to
     LKPROCESS_HANDLE  decimal value of an inherited event handle to signal
     LKPROCESS_EXIT    decimal exit code (default: the loaded-library bits)
   Exit code bits: 1 lkprocess_lib_a.dll, 2 lkprocess_lib_b.dll, 4 Latchkit.dll,
   8 Pacemark_D3D9.dll. */
#include <windows.h>

static char report[4096];
static unsigned reportLength;

static void Append(const char* text) {
  while (*text && reportLength < sizeof(report) - 1) report[reportLength++] = *text++;
}

static void AppendNumber(unsigned long value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value && n < 11);
  while (n) {
    char one[2] = {digits[--n], 0};
    Append(one);
  }
}

static unsigned long ParseNumber(const char* text) {
  unsigned long value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (unsigned long)(*text++ - '0');
  return value;
}

static void AppendEnvironment(const char* key, const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  Append(key);
  Append("=");
  if (n > 0 && n < sizeof(value)) Append(value);
  Append("\r\n");
}

DWORD WINAPI ProbeEntry(void) {
  /* Read before anything else, so the answer describes the entry point itself. */
  DWORD loaded = 0;
  if (GetModuleHandleA("lkprocess_lib_a.dll")) loaded |= 1;
  if (GetModuleHandleA("lkprocess_lib_b.dll")) loaded |= 2;
  if (GetModuleHandleA("Latchkit.dll")) loaded |= 4;
  if (GetModuleHandleA("Pacemark_D3D9.dll")) loaded |= 8;

  char value[MAX_PATH];
  DWORD inheritOk = 0;
  DWORD n = GetEnvironmentVariableA("LKPROCESS_HANDLE", value, sizeof(value));
  if (n > 0 && n < sizeof(value)) inheritOk = SetEvent((HANDLE)(ULONG_PTR)ParseNumber(value)) ? 1 : 0;

  n = GetEnvironmentVariableA("LKPROCESS_REPORT", value, sizeof(value));
  if (n > 0 && n < sizeof(value)) {
    char cwd[MAX_PATH];
    Append("loaded=");
    AppendNumber(loaded);
    Append("\r\ninherit=");
    AppendNumber(inheritOk);
    Append("\r\ncwd=");
    DWORD c = GetCurrentDirectoryA(sizeof(cwd), cwd);
    if (c > 0 && c < sizeof(cwd)) Append(cwd);
    Append("\r\n");
    AppendEnvironment("order", "LKPROCESS_ORDER");
    AppendEnvironment("mark", "LKPROCESS_MARK");
    HANDLE file = CreateFileA(value, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written;
      WriteFile(file, report, reportLength, &written, NULL);
      CloseHandle(file);
    }
  }

  n = GetEnvironmentVariableA("LKPROCESS_EXIT", value, sizeof(value));
  ExitProcess(n > 0 && n < sizeof(value) ? (UINT)ParseNumber(value) : loaded);
  return 0;
}
