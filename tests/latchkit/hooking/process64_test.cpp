// Process creation with both libraries for a 64-bit program from a 64-bit
// caller: loaded through the program's import table before its TLS callbacks.
// The probe (tests/latchkit/process/tls_probe.c, built 64-bit) ends with the
// libraries its TLS callback saw: 1 lkprocess_lib_a.dll, 2 lkprocess_lib_b.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "latchkit.h"

namespace {

std::string Beside(const char* name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

std::string SystemFile(const char* folder, const char* name) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\" + folder + "\\" + name;
}

struct Started {
  BOOL ok = FALSE;
  DWORD error = NO_ERROR;
  PROCESS_INFORMATION pi = {};
};

Started Start(const std::string& program, const std::string& libraryA, const std::string& libraryB, DWORD flags) {
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  Started s;
  s.ok = DetourCreateProcessWithDllA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                                     nullptr, &startup, &s.pi, libraryA.empty() ? nullptr : libraryA.c_str(),
                                     libraryB.empty() ? nullptr : libraryB.c_str(), nullptr);
  s.error = GetLastError();
  return s;
}

DWORD ExitCodeOf(const PROCESS_INFORMATION& pi) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(Latchkit64Process, LibrariesAreLoadedBeforeTheProgramsTlsCallbacks) {
  const struct {
    const char* name;
    std::string a, b;
    DWORD flags;
    DWORD seen;  // what the probe's TLS callback saw
  } cases[] = {
      {"two libraries", Beside("lkprocess_lib_a.dll"), Beside("lkprocess_lib_b.dll"), 0, 3},
      {"two libraries, suspended", Beside("lkprocess_lib_a.dll"), Beside("lkprocess_lib_b.dll"), CREATE_SUSPENDED, 3},
      {"Latchkit64 and one library", Beside("Latchkit64.dll"), Beside("lkprocess_lib_b.dll"), 0, 2},
      {"no library", "", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started s = Start(Beside("lkprocess_tls_probe.exe"), c.a, c.b, c.flags);
    ASSERT_TRUE(s.ok) << s.error;
    if (c.flags & CREATE_SUSPENDED) {
      EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "left suspended";
      EXPECT_EQ(ResumeThread(s.pi.hThread), 1u);
    }
    EXPECT_EQ(ExitCodeOf(s.pi), c.seen);
  }
}

TEST(Latchkit64Process, RefusedStartsLeaveNoProcess) {
  const std::string probe = Beside("lkprocess_tls_probe.exe");
  const std::string libA = Beside("lkprocess_lib_a.dll");
  const struct {
    const char* name;
    std::string program, a, b;
    DWORD error;
  } cases[] = {
      {"a DllMain that fails", probe, libA, Beside("lkprocess_lib_fail.dll"), ERROR_DLL_INIT_FAILED},
      {"a library without ordinal 1", probe, libA, Beside("lkprocess_lib_noexport.dll"), ERROR_INVALID_ORDINAL},
      {"a 32-bit library", probe, libA, SystemFile("syswow64", "version.dll"), ERROR_BAD_EXE_FORMAT},
      {"a 32-bit program", SystemFile("syswow64", "cmd.exe"), libA, Beside("lkprocess_lib_b.dll"),
       ERROR_BAD_EXE_FORMAT},
      {"a missing library", probe, libA, Beside("no such library.dll"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started s = Start(c.program, c.a, c.b, 0);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.pi.hProcess, nullptr);
    EXPECT_EQ(s.pi.dwProcessId, 0u);
  }
}

}  // namespace
