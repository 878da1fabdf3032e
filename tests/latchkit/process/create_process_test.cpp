// DetourCreateProcessWithDllA with real child processes: the probe fixture
// reports from its entry point which libraries were already loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "latchkit.h"
#include "process_fixture.h"

using lkprocess::BinPath;
using lkprocess::ReportValue;
using lkprocess::TempDir;

namespace {

constexpr DWORD kLibA = 1, kLibB = 2, kLatchkit = 4, kHook = 8;
constexpr DWORD kWaitMs = 30000;

// Sets an environment variable of this process for the lifetime of the object;
// children created with a null environment inherit it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { SetEnvironmentVariableA(name, value.c_str()); }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, nullptr); }

 private:
  const char* name_;
};

struct Child {
  PROCESS_INFORMATION pi = {};
  ~Child() {
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, kWaitMs);
      CloseHandle(pi.hProcess);
    }
    if (pi.hThread) CloseHandle(pi.hThread);
  }
  DWORD WaitExitCode() {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kWaitMs), WAIT_OBJECT_0);
    DWORD code = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    return code;
  }
};

struct Start {
  std::string app;          // empty: null application name
  std::string commandLine;  // empty: null command line
  DWORD flags = 0;
  std::string libraryA;  // empty: null
  std::string libraryB;
  std::string directory;  // empty: null
  BOOL inherit = FALSE;
  const char* environment = nullptr;
  LatchkitCreateProcessA create = nullptr;
};

BOOL Create(const Start& start, Child* child) {
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  std::vector<char> commandLine(start.commandLine.begin(), start.commandLine.end());
  commandLine.push_back('\0');
  auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  std::memset(&child->pi, 0xCC, sizeof(child->pi));  // sentinel: must be filled or cleared
  SetLastError(0xdeadbeef);
  BOOL ok = DetourCreateProcessWithDllA(orNull(start.app), start.commandLine.empty() ? nullptr : commandLine.data(),
                                        nullptr, nullptr, start.inherit, start.flags,
                                        const_cast<char*>(start.environment), orNull(start.directory), &si, &child->pi,
                                        orNull(start.libraryA), orNull(start.libraryB), start.create);
  if (!ok) {
    const DWORD error = GetLastError();
    PROCESS_INFORMATION zero = {};
    EXPECT_EQ(std::memcmp(&child->pi, &zero, sizeof(zero)), 0) << "a failed call must clear the process information";
    child->pi = {};
    SetLastError(error);
  }
  return ok;
}

DWORD SuspendCount(HANDLE thread) {
  const DWORD previous = SuspendThread(thread);
  ResumeThread(thread);
  return previous;
}

TEST(CreateProcessWithDll, LibrariesAreLoadedInOrderBeforeTheEntryPoint) {
  TempDir dir;
  const std::string probe = BinPath("lkprocess_probe.exe");
  // A copy away from the fixtures: the child can find them only by the paths given.
  const std::string lonelyProbe = dir.File("lkprocess_probe.exe");
  ASSERT_TRUE(CopyFileA(probe.c_str(), lonelyProbe.c_str(), FALSE));
  const std::string libA = BinPath("lkprocess_lib_a.dll");
  const std::string libB = BinPath("lkprocess_lib_b.dll");
  struct Case {
    const char* label;
    std::string program;
    bool byCommandLine;
    std::string libraryA, libraryB, directory;
    DWORD loaded;
    const char* order;
  } cases[] = {
      {"two fixture libraries", probe, false, libA, libB, "", kLibA | kLibB, "AB"},
      {"order follows the arguments", probe, false, libB, libA, "", kLibA | kLibB, "BA"},
      {"Latchkit and a fixture", probe, false, BinPath("Latchkit.dll"), libB, "", kLatchkit | kLibB, "B"},
      {"program named by the command line only", probe, true, libA, libB, "", kLibA | kLibB, "AB"},
      {"only the second library", probe, false, "", libB, "", kLibB, "B"},
      {"no library", probe, false, "", "", "", 0, ""},
      // Made full against this process's directory (build/bin), not the child's.
      {"relative library paths", lonelyProbe, false, "lkprocess_lib_a.dll", "lkprocess_lib_b.dll", dir.path(),
       kLibA | kLibB, "AB"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string report = dir.File("report_" + std::to_string(index++));
    ScopedEnv reportEnv("LKPROCESS_REPORT", report);
    Start start;
    if (c.byCommandLine)
      start.commandLine = "\"" + c.program + "\"";
    else
      start.app = c.program;
    start.libraryA = c.libraryA;
    start.libraryB = c.libraryB;
    start.directory = c.directory;
    Child child;
    ASSERT_TRUE(Create(start, &child)) << GetLastError();
    // Not asked to stay suspended: it runs to its end without a resume.
    EXPECT_EQ(child.WaitExitCode(), c.loaded);
    const std::string text = lkprocess::ReadText(report);
    EXPECT_EQ(ReportValue(text, "loaded"), std::to_string(c.loaded));
    EXPECT_EQ(ReportValue(text, "order"), c.order);
  }
}

// The launcher's own call, with the real hook library whose attach hooks Direct3D.
TEST(CreateProcessWithDll, LauncherCallReturnsSuspendedWithBothLibrariesReady) {
  TempDir dir;
  const std::string report = dir.File("report");
  ScopedEnv reportEnv("LKPROCESS_REPORT", report);
  std::string exe = BinPath("lkprocess_probe.exe");
  std::string latchkit = BinPath("Latchkit.dll");
  std::string hook = BinPath("Pacemark_D3D9.dll");
  std::string workingDirectory = dir.path();
  STARTUPINFOA si = {};
  si.cb = 68;
  Child child;
  ASSERT_TRUE(DetourCreateProcessWithDllA(
      exe.c_str(), nullptr, nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE, nullptr,
      workingDirectory.c_str(), &si, &child.pi, latchkit.c_str(), hook.c_str(), nullptr))
      << GetLastError();
  EXPECT_NE(child.pi.dwProcessId, 0u);
  EXPECT_NE(child.pi.dwThreadId, 0u);
  EXPECT_EQ(SuspendCount(child.pi.hThread), 1u);
  // Still held: its entry point has not run.
  EXPECT_EQ(WaitForSingleObject(child.pi.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(lkprocess::ReadText(report), "");
  ResumeThread(child.pi.hThread);
  EXPECT_EQ(child.WaitExitCode(), kLatchkit | kHook);
  const std::string text = lkprocess::ReadText(report);
  EXPECT_EQ(ReportValue(text, "cwd"), workingDirectory);
}

TEST(CreateProcessWithDll, PassesDirectoryInheritanceAndEnvironment) {
  TempDir dir;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  for (BOOL inherit : {TRUE, FALSE}) {
    SCOPED_TRACE(inherit ? "inherit" : "no inherit");
    HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string report = dir.File(inherit ? "report_inherit" : "report_plain");
    // An environment of our own: what we inherit plus the probe's variables.
    std::string block;
    char* current = GetEnvironmentStringsA();
    for (const char* p = current; *p; p += std::strlen(p) + 1) {
      if (std::strncmp(p, "LKPROCESS_", 10) != 0) block.append(p, std::strlen(p) + 1);
    }
    FreeEnvironmentStringsA(current);
    for (const std::string& v : {"LKPROCESS_REPORT=" + report, std::string("LKPROCESS_MARK=sentinel 42"),
                                 "LKPROCESS_HANDLE=" + std::to_string(reinterpret_cast<uintptr_t>(event))})
      block.append(v.c_str(), v.size() + 1);
    block.push_back('\0');

    Start start;
    start.app = BinPath("lkprocess_probe.exe");
    start.libraryA = BinPath("lkprocess_lib_a.dll");
    start.libraryB = BinPath("lkprocess_lib_b.dll");
    start.directory = dir.path();
    start.inherit = inherit;
    start.environment = block.c_str();
    Child child;
    ASSERT_TRUE(Create(start, &child)) << GetLastError();
    EXPECT_EQ(child.WaitExitCode(), kLibA | kLibB);
    const std::string text = lkprocess::ReadText(report);
    EXPECT_EQ(ReportValue(text, "cwd"), dir.path());
    EXPECT_EQ(ReportValue(text, "mark"), "sentinel 42");
    EXPECT_EQ(ReportValue(text, "inherit"), inherit ? "1" : "0");
    EXPECT_EQ(WaitForSingleObject(event, 0), inherit ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
  }
}

TEST(CreateProcessWithDll, ExitCodeComesThroughWhole) {
  ScopedEnv exitEnv("LKPROCESS_EXIT", "305419896");  // 0x12345678: more than the low 8 bits
  Start start;
  start.app = BinPath("lkprocess_probe.exe");
  start.libraryA = BinPath("lkprocess_lib_a.dll");
  start.libraryB = BinPath("lkprocess_lib_b.dll");
  start.flags = CREATE_SUSPENDED;
  Child child;
  ASSERT_TRUE(Create(start, &child)) << GetLastError();
  ResumeThread(child.pi.hThread);
  EXPECT_EQ(child.WaitExitCode(), 0x12345678u);
}

int g_createCalls;
DWORD g_createFlags;
BOOL WINAPI RecordingCreate(LPCSTR app, LPSTR cmd, LPSECURITY_ATTRIBUTES psa, LPSECURITY_ATTRIBUTES tsa, BOOL inherit,
                            DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si, LPPROCESS_INFORMATION pi) {
  ++g_createCalls;
  g_createFlags = flags;
  return CreateProcessA(app, cmd, psa, tsa, inherit, flags, env, dir, si, pi);
}

TEST(CreateProcessWithDll, GivenCreateFunctionIsCalledSuspended) {
  g_createCalls = 0;
  Start start;
  start.app = BinPath("lkprocess_probe.exe");
  start.libraryA = BinPath("lkprocess_lib_a.dll");
  start.libraryB = BinPath("lkprocess_lib_b.dll");
  start.flags = CREATE_DEFAULT_ERROR_MODE;
  start.create = RecordingCreate;
  Child child;
  ASSERT_TRUE(Create(start, &child)) << GetLastError();
  EXPECT_EQ(child.WaitExitCode(), kLibA | kLibB);
  EXPECT_EQ(g_createCalls, 1);
  EXPECT_EQ(g_createFlags, static_cast<DWORD>(CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE));
}

// Each refused call must leave no process behind; the program is a copy of the
// probe under a name no other test uses, so the process list can be searched.
TEST(CreateProcessWithDll, RefusedFilesLeaveNoProcess) {
  TempDir dir;
  const std::string image = "lkprocess_refused_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.File(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_probe.exe").c_str(), program.c_str(), FALSE));
  const std::string text = dir.File("text.dll");
  ASSERT_TRUE(lkprocess::WriteBytes(text, "MZ but nothing more, certainly not an image"));
  const std::string textExe = dir.File("lkprocess_refused_text.exe");
  ASSERT_TRUE(lkprocess::WriteBytes(textExe, "echo this is no program"));
  const std::string wide = dir.File("wide.dll");
  ASSERT_TRUE(lkprocess::WriteBytes(wide, lkprocess::FakePe64(true)));
  const std::string wideExe = dir.File("lkprocess_refused_wide.exe");
  ASSERT_TRUE(lkprocess::WriteBytes(wideExe, lkprocess::FakePe64(false)));
  // The probe with a CLR header entry, as a managed program has.
  std::string managedBytes = lkprocess::ReadText(BinPath("lkprocess_probe.exe"));
  uint32_t ntOffset;
  std::memcpy(&ntOffset, &managedBytes[0x3C], 4);
  const size_t runtimeEntry = ntOffset + 4 + sizeof(IMAGE_FILE_HEADER) +
                              offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                              IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR * sizeof(IMAGE_DATA_DIRECTORY);
  const uint32_t runtimeHeader[2] = {0x2000, 0x48};
  std::memcpy(&managedBytes[runtimeEntry], runtimeHeader, sizeof(runtimeHeader));
  const std::string managed = dir.File("lkprocess_refused_managed.exe");
  ASSERT_TRUE(lkprocess::WriteBytes(managed, managedBytes));
  const std::string libA = BinPath("lkprocess_lib_a.dll");
  const std::string libB = BinPath("lkprocess_lib_b.dll");
  struct Case {
    const char* label;
    std::string app, libraryA, libraryB;
    bool byCommandLine;
    DWORD error;
  } cases[] = {
      {"first library missing", program, dir.File("missing.dll"), libB, false, ERROR_FILE_NOT_FOUND},
      {"second library missing", program, libA, dir.File("missing.dll"), false, ERROR_FILE_NOT_FOUND},
      {"library in a missing folder", program, libA, dir.File("nowhere\\lib.dll"), false, ERROR_PATH_NOT_FOUND},
      {"library is not an image", program, text, libB, false, ERROR_BAD_EXE_FORMAT},
      {"library is a program", program, libA, program, false, ERROR_BAD_EXE_FORMAT},
      {"library is 64-bit", program, libA, wide, false, ERROR_BAD_EXE_FORMAT},
      {"program is not an image", textExe, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"program is 64-bit", wideExe, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"program is a library", libA, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"program is managed", managed, libA, libB, false, ERROR_NOT_SUPPORTED},
      {"managed program by command line", managed, libA, libB, true, ERROR_NOT_SUPPORTED},
      {"program missing", dir.File("lkprocess_refused_missing.exe"), libA, libB, false, ERROR_FILE_NOT_FOUND},
      {"64-bit program by command line", wideExe, libA, libB, true, ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    if (c.byCommandLine)
      start.commandLine = "\"" + c.app + "\"";
    else
      start.app = c.app;
    start.libraryA = c.libraryA;
    start.libraryB = c.libraryB;
    Child child;
    EXPECT_FALSE(Create(start, &child));
    EXPECT_EQ(GetLastError(), c.error);
    const std::string name = c.app.substr(c.app.find_last_of('\\') + 1);
    EXPECT_FALSE(lkprocess::ProcessRunning(name));
  }
}

TEST(CreateProcessWithDll, LibraryThatFailsToLoadEndsTheProcess) {
  TempDir dir;
  const std::string image = "lkprocess_initfail_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.File(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_probe.exe").c_str(), program.c_str(), FALSE));
  const std::string report = dir.File("report");
  ScopedEnv reportEnv("LKPROCESS_REPORT", report);
  for (DWORD flags : {DWORD{0}, DWORD{CREATE_SUSPENDED}}) {
    SCOPED_TRACE(flags ? "suspended" : "running");
    Start start;
    start.app = program;
    start.libraryA = BinPath("lkprocess_lib_a.dll");
    start.libraryB = BinPath("lkprocess_lib_fail.dll");
    start.flags = flags;
    Child child;
    EXPECT_FALSE(Create(start, &child));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_FALSE(lkprocess::ProcessRunning(image));
    EXPECT_EQ(lkprocess::ReadText(report), "") << "the program must never run without its libraries";
  }
}

// The system loader ends the process before the entry point: the call fails
// and nothing is left.
TEST(CreateProcessWithDll, ProgramThatCannotStartLeavesNoProcess) {
  TempDir dir;
  const std::string image = "lkprocess_noimport_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.File(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_importer.exe").c_str(), program.c_str(), FALSE));
  Start start;
  start.app = program;
  start.directory = dir.path();  // so the child's search cannot find lkprocess_lib_a.dll
  start.libraryA = BinPath("Latchkit.dll");
  start.libraryB = BinPath("lkprocess_lib_b.dll");
  Child child;
  EXPECT_FALSE(Create(start, &child));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  EXPECT_FALSE(lkprocess::ProcessRunning(image));
}

TEST(CreateProcessWithDll, LeavesNoHandlesBehind) {
  const std::string probe = BinPath("lkprocess_probe.exe");
  auto runAll = [&] {
    Start good;
    good.app = probe;
    good.libraryA = BinPath("lkprocess_lib_a.dll");
    good.libraryB = BinPath("lkprocess_lib_b.dll");
    {
      Child child;
      ASSERT_TRUE(Create(good, &child)) << GetLastError();
      child.WaitExitCode();
    }
    Start failing = good;
    failing.libraryB = BinPath("lkprocess_lib_fail.dll");
    Child failed;
    EXPECT_FALSE(Create(failing, &failed));
    Start refused = good;
    refused.libraryB = BinPath("lkprocess_missing.dll");
    EXPECT_FALSE(Create(refused, &failed));
  };
  // GetProcessHandleCount answers 0 under wine: count the valid handle values instead.
  auto openHandles = [] {
    int count = 0;
    DWORD flags;
    for (uintptr_t value = 4; value < 0x1000; value += 4)
      if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
  };
  runAll();  // first use may open handles that then stay (the process list, caches)
  const int before = openHandles();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 3; ++i) runAll();
  EXPECT_EQ(openHandles(), before);
}

TEST(CreateProcessWithDll, RefusesBadArguments) {
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  const std::string probe = BinPath("lkprocess_probe.exe");
  const std::string lib = BinPath("lkprocess_lib_a.dll");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DetourCreateProcessWithDllA(probe.c_str(), nullptr, nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
                                           nullptr, &si, &pi, lib.c_str(), lib.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DetourCreateProcessWithDllA(probe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                           nullptr, lib.c_str(), lib.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
