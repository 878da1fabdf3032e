// DetourCreateProcessWithDllA with real child processes: the probe fixture
// reports from its entry point which libraries were already loaded.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
  const std::string lonelyProbe = dir.Path("lkprocess_probe.exe");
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
    const std::string report = dir.Path("report_" + std::to_string(index++));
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
  const std::string report = dir.Path("report");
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

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                                         static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return wide;
}

// The UTF-16 entry: program, libraries and working folder under names no
// ANSI code page holds, the command line passed as it is.
TEST(CreateProcessWithDll, WideNamesReachTheChildAsTheyAre) {
  TempDir dir;
  const std::wstring folder = Wide(dir.path()) + L"\\\u0418\u0433\u0440\u044b \u6f22\u5b57 \U0001F600";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (const char* file : {"lkprocess_probe.exe", "lkprocess_lib_a.dll", "lkprocess_lib_b.dll"}) {
    ASSERT_TRUE(CopyFileW(Wide(BinPath(file)).c_str(), (folder + L"\\" + Wide(file)).c_str(), FALSE)) << file;
  }
  const std::wstring program = folder + L"\\lkprocess_probe.exe";
  const std::string report = dir.Path("report");
  ScopedEnv reportEnv("LKPROCESS_REPORT", report);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  std::wstring commandLine = L"\"" + program + L"\" \u0416 a\"b c\"d";
  Child child;
  SetLastError(0xdeadbeef);
  ASSERT_TRUE(DetourCreateProcessWithDllW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          folder.c_str(), &si, &child.pi, (folder + L"\\lkprocess_lib_a.dll").c_str(),
                                          (folder + L"\\lkprocess_lib_b.dll").c_str(), nullptr))
      << GetLastError();
  EXPECT_EQ(child.WaitExitCode(), kLibA | kLibB);
  EXPECT_EQ(ReportValue(lkprocess::ReadText(report), "order"), "AB");

  // The same checks as the 8-bit entry, before anything is created.
  Child none;
  EXPECT_FALSE(DetourCreateProcessWithDllW((folder + L"\\missing.exe").c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                                           nullptr, nullptr, &si, &none.pi, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DetourCreateProcessWithDllW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                           &none.pi, (folder + L"\\missing.dll").c_str(), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The exports keep their ordinals; the UTF-16 entry takes the next one.
TEST(CreateProcessWithDll, TheWideEntryFollowsTheOldOrdinals) {
  HMODULE latchkit = GetModuleHandleA("Latchkit.dll");
  ASSERT_NE(latchkit, nullptr);
  EXPECT_EQ(GetProcAddress(latchkit, MAKEINTRESOURCEA(8)), GetProcAddress(latchkit, "DetourCreateProcessWithDllA"));
  EXPECT_EQ(GetProcAddress(latchkit, MAKEINTRESOURCEA(9)), GetProcAddress(latchkit, "LatchkitLastRefusal"));
  EXPECT_EQ(GetProcAddress(latchkit, MAKEINTRESOURCEA(10)), GetProcAddress(latchkit, "DetourCreateProcessWithDllW"));
  EXPECT_NE(GetProcAddress(latchkit, MAKEINTRESOURCEA(10)), nullptr);
}

TEST(CreateProcessWithDll, PassesDirectoryInheritanceAndEnvironment) {
  TempDir dir;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  for (BOOL inherit : {TRUE, FALSE}) {
    SCOPED_TRACE(inherit ? "inherit" : "no inherit");
    HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string report = dir.Path(inherit ? "report_inherit" : "report_plain");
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
  const std::string program = dir.Path(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_probe.exe").c_str(), program.c_str(), FALSE));
  const std::string text = dir.Path("text.dll");
  ASSERT_TRUE(lkprocess::WriteBytes(text, "MZ but nothing more, certainly not an image"));
  const std::string textExe = dir.Path("lkprocess_refused_text.exe");
  ASSERT_TRUE(lkprocess::WriteBytes(textExe, "echo this is no program"));
  const std::string wide = dir.Path("wide.dll");
  ASSERT_TRUE(lkprocess::WriteBytes(wide, Pe64Image(true)));
  const std::string wideExe = dir.Path("lkprocess_refused_wide.exe");
  ASSERT_TRUE(lkprocess::WriteBytes(wideExe, Pe64Image(false)));
  const std::string libA = BinPath("lkprocess_lib_a.dll");
  const std::string libB = BinPath("lkprocess_lib_b.dll");
  struct Case {
    const char* label;
    std::string app, libraryA, libraryB;
    bool byCommandLine;
    DWORD error;
  } cases[] = {
      {"first library missing", program, dir.Path("missing.dll"), libB, false, ERROR_FILE_NOT_FOUND},
      {"second library missing", program, libA, dir.Path("missing.dll"), false, ERROR_FILE_NOT_FOUND},
      {"library in a missing folder", program, libA, dir.Path("nowhere\\lib.dll"), false, ERROR_PATH_NOT_FOUND},
      {"library is not an image", program, text, libB, false, ERROR_BAD_EXE_FORMAT},
      {"library is a program", program, libA, program, false, ERROR_BAD_EXE_FORMAT},
      {"library is 64-bit", program, libA, wide, false, ERROR_BAD_EXE_FORMAT},
      {"program is not an image", textExe, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"program is 64-bit", wideExe, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"program is a library", libA, libA, libB, false, ERROR_BAD_EXE_FORMAT},
      {"library without ordinal 1", program, libA, BinPath("lkprocess_lib_noexport.dll"), false, ERROR_INVALID_ORDINAL},
      {"program missing", dir.Path("lkprocess_refused_missing.exe"), libA, libB, false, ERROR_FILE_NOT_FOUND},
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
    EXPECT_FALSE(ProcessRunning(name));
  }
}

// The program's own TLS callbacks run after both libraries, as its entry point does.
TEST(CreateProcessWithDll, LibrariesAreLoadedBeforeTheProgramsTlsCallbacks) {
  const struct {
    const char* label;
    std::string libraryA, libraryB;
    DWORD flags;
    DWORD seen;
  } cases[] = {
      {"two libraries", BinPath("lkprocess_lib_a.dll"), BinPath("lkprocess_lib_b.dll"), 0, 3},
      {"two libraries, suspended", BinPath("lkprocess_lib_a.dll"), BinPath("lkprocess_lib_b.dll"), CREATE_SUSPENDED, 3},
      {"Latchkit and one library", BinPath("Latchkit.dll"), BinPath("lkprocess_lib_b.dll"), 0, 2},
      {"no library: the callback sees none", "", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    start.app = BinPath("lkprocess_tls_probe.exe");
    start.libraryA = c.libraryA;
    start.libraryB = c.libraryB;
    start.flags = c.flags;
    Child child;
    ASSERT_TRUE(Create(start, &child)) << GetLastError();
    if (c.flags & CREATE_SUSPENDED) {
      EXPECT_EQ(SuspendCount(child.pi.hThread), 1u);
      ResumeThread(child.pi.hThread);
    }
    EXPECT_EQ(child.WaitExitCode(), c.seen);
  }
}

// The shape of a 32-bit program built by hand: one writable code section
// with an import of ExitProcess and native code at the entry point that ends
// with exitCode. Without relocations, so it lies at its preferred base.
struct ProgramShape {
  uint32_t base = 0x00400000;
  bool largeAddressAware = false;
  uint32_t directories = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;  // NumberOfRvaAndSizes
  // A TLS callback that sets the exit code: a program whose callback did not run ends with 0.
  bool tlsCallback = false;
  // A CLR header, as a .NET or XNA game has; ilOnly sets COMIMAGE_FLAGS_ILONLY.
  bool managed = false, ilOnly = false;
  uint8_t exitCode = 0x4D;
};

std::string HandMadeProgram(const ProgramShape& shape) {
  constexpr uint32_t kText = 0x1000, kRaw = 0x200;
  const uint32_t base = shape.base;
  std::string image(kRaw + 0x200, '\0');
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
  put16(0, IMAGE_DOS_SIGNATURE);
  put32(0x3C, 0x40);
  put32(0x40, IMAGE_NT_SIGNATURE);
  put16(0x44, IMAGE_FILE_MACHINE_I386);
  put16(0x46, 1);
  const size_t optionalSize = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8 * shape.directories;
  put16(0x54, static_cast<uint16_t>(optionalSize));
  put16(0x56, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_RELOCS_STRIPPED |
                  (shape.largeAddressAware ? IMAGE_FILE_LARGE_ADDRESS_AWARE : 0));
  const size_t opt = 0x58;
  put16(opt, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint), kText);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase), base);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment), 0x1000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, FileAlignment), 0x200);
  put16(opt + offsetof(IMAGE_OPTIONAL_HEADER32, MajorOperatingSystemVersion), 4);
  put16(opt + offsetof(IMAGE_OPTIONAL_HEADER32, MajorSubsystemVersion), 4);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), 0x2000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders), kRaw);
  put16(opt + offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem), IMAGE_SUBSYSTEM_WINDOWS_CUI);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfStackReserve), 0x100000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfStackCommit), 0x1000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeapReserve), 0x100000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeapCommit), 0x1000);
  put32(opt + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), shape.directories);
  const size_t dirs = opt + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  auto putDirectory = [&](uint32_t entry, uint32_t rva, uint32_t size) {
    if (entry >= shape.directories) return;
    put32(dirs + 8 * entry, rva);
    put32(dirs + 8 * entry + 4, size);
  };
  // Section layout (RVA): code 0x1000, imports 0x1020, lookup 0x1060, address
  // table 0x1068, hint/name 0x1070, dll name 0x1080, CLR header 0x1090,
  // metadata 0x1100, TLS directory 0x1140, its callbacks 0x1160, index 0x1168,
  // data 0x116C, exit code 0x1180, TLS callback 0x1190.
  putDirectory(IMAGE_DIRECTORY_ENTRY_IMPORT, kText + 0x20, 40);
  if (shape.managed) putDirectory(IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, kText + 0x90, sizeof(IMAGE_COR20_HEADER));
  if (shape.tlsCallback) putDirectory(IMAGE_DIRECTORY_ENTRY_TLS, kText + 0x140, sizeof(IMAGE_TLS_DIRECTORY32));
  const size_t section = opt + optionalSize;
  std::memcpy(&image[section], ".text", 5);
  put32(section + 8, 0x1000);  // VirtualSize
  put32(section + 12, kText);  // VirtualAddress
  put32(section + 16, 0x200);  // SizeOfRawData
  put32(section + 20, kRaw);   // PointerToRawData
  put32(section + 36, IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE);
  const size_t text = kRaw;
  const uint32_t exitCodeVa = base + kText + 0x180;
  image[text] = '\xFF';  // FF /6 disp32: push dword [exit code]
  image[text + 1] = '\x35';
  put32(text + 2, exitCodeVa);
  image[text + 6] = '\xFF';  // FF 15 disp32: call [ExitProcess]
  image[text + 7] = '\x15';
  put32(text + 8, base + kText + 0x68);
  put32(text + 0x20, kText + 0x60);       // OriginalFirstThunk
  put32(text + 0x20 + 12, kText + 0x80);  // Name
  put32(text + 0x20 + 16, kText + 0x68);  // FirstThunk
  put32(text + 0x60, kText + 0x70);
  put32(text + 0x68, kText + 0x70);
  std::memcpy(&image[text + 0x72], "ExitProcess", 11);
  std::memcpy(&image[text + 0x80], "kernel32.dll", 12);
  if (shape.managed) {
    const size_t cor = text + 0x90;
    put32(cor + offsetof(IMAGE_COR20_HEADER, cb), sizeof(IMAGE_COR20_HEADER));
    put16(cor + offsetof(IMAGE_COR20_HEADER, MajorRuntimeVersion), 2);
    put16(cor + offsetof(IMAGE_COR20_HEADER, MinorRuntimeVersion), 5);
    put32(cor + offsetof(IMAGE_COR20_HEADER, MetaData), kText + 0x100);
    put32(cor + offsetof(IMAGE_COR20_HEADER, MetaData) + 4, 16);
    put32(cor + offsetof(IMAGE_COR20_HEADER, Flags),
          (shape.ilOnly ? COMIMAGE_FLAGS_ILONLY : 0) | COMIMAGE_FLAGS_32BITREQUIRED);
    put32(cor + offsetof(IMAGE_COR20_HEADER, EntryPointToken), 0x06000001);
    std::memcpy(&image[text + 0x100], "BSJB", 4);
  }
  if (shape.tlsCallback) {
    const size_t tls = text + 0x140;
    put32(tls + offsetof(IMAGE_TLS_DIRECTORY32, StartAddressOfRawData), base + kText + 0x16C);
    put32(tls + offsetof(IMAGE_TLS_DIRECTORY32, EndAddressOfRawData), base + kText + 0x170);
    put32(tls + offsetof(IMAGE_TLS_DIRECTORY32, AddressOfIndex), base + kText + 0x168);
    put32(tls + offsetof(IMAGE_TLS_DIRECTORY32, AddressOfCallBacks), base + kText + 0x160);
    put32(text + 0x160, base + kText + 0x190);
    const size_t callback = text + 0x190;
    image[callback] = '\xC7';  // C7 /0 disp32 imm32: mov dword [exit code], exitCode
    image[callback + 1] = '\x05';
    put32(callback + 2, exitCodeVa);
    put32(callback + 6, shape.exitCode);
    image[callback + 10] = '\xC2';  // C2 iw: ret 12
    image[callback + 11] = '\x0C';
  } else {
    put32(text + 0x180, shape.exitCode);
  }
  return image;
}

// Starts the program as the platform does, without the library, and waits for
// it: false when the platform cannot start it at all.
bool StartsDirectly(const std::string& program, DWORD* exitCode) {
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  Child direct;
  if (!CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &direct.pi))
    return false;
  *exitCode = direct.WaitExitCode();
  return true;
}

// Managed programs are no longer refused: the libraries come in with the
// program's imports. Under wine only a mixed image (no IL-only flag) can show
// it: wine's loader takes the IL-only flag from the file, loads nothing but the
// runtime for such an image, and the test prefix has no runtime, so there the
// call fails (the process ended before the libraries) and leaves nothing behind.
TEST(CreateProcessWithDll, ManagedProgramGetsItsLibrariesBeforeTheRuntime) {
  TempDir dir;
  for (const bool ilOnly : {false, true}) {
    SCOPED_TRACE(ilOnly ? "IL-only image" : "mixed image");
    const std::string image = std::string("lkprocess_managed_") + (ilOnly ? "il_" : "mixed_") +
                              std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string program = dir.Path(image);
    ASSERT_TRUE(lkprocess::WriteBytes(program, HandMadeProgram({.managed = true, .ilOnly = ilOnly})));
    const std::string mark = dir.Path(ilOnly ? "mark_il" : "mark_mixed");
    ScopedEnv markEnv("LKPROCESS_MARK_FILE", mark);
    for (const bool byCommandLine : {false, true}) {
      SCOPED_TRACE(byCommandLine ? "by command line" : "by application name");
      DeleteFileA(mark.c_str());
      Start start;
      if (byCommandLine)
        start.commandLine = "\"" + program + "\"";
      else
        start.app = program;
      start.libraryA = BinPath("lkprocess_lib_a.dll");
      start.libraryB = BinPath("lkprocess_lib_b.dll");
      Child child;
      const BOOL created = Create(start, &child);
      if (!ilOnly) {
        ASSERT_TRUE(created) << GetLastError();
        EXPECT_EQ(child.WaitExitCode(), 0x4Du);
        EXPECT_EQ(lkprocess::ReadText(mark), "AB") << "both DllMains ran, in order";
      } else if (created) {
        // A loader that honours the cleared flag (Windows) runs the libraries first.
        child.WaitExitCode();
        EXPECT_EQ(lkprocess::ReadText(mark), "AB");
      } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROCESS_ABORTED));
        EXPECT_FALSE(ProcessRunning(image));
      }
    }
  }
}

// Programs of the shapes games come in start with both libraries as they run
// when started directly. Under wine the space above an image at 0x40000000 or
// higher is reported reserved up to ntdll, yet can be allocated; an image may
// have fewer than the usual 16 data directories as long as it holds the TLS
// entry. Nine directories leave no TLS entry for the libraries' way in.
TEST(CreateProcessWithDll, ProgramsOfManyShapesStartWithBothLibraries) {
  TempDir dir;
  const struct {
    const char* label;
    ProgramShape shape;
    DWORD error;  // NO_ERROR: starts
  } cases[] = {
      {"base 0x00400000", {}, NO_ERROR},
      {"base 0x10000000", {.base = 0x10000000}, NO_ERROR},
      {"base 0x40000000", {.base = 0x40000000}, NO_ERROR},
      {"base 0x60000000", {.base = 0x60000000}, NO_ERROR},
      {"base 0x7FF00000, the top of a 2 GB space", {.base = 0x7FF00000}, NO_ERROR},
      {"large-address-aware at 0x90000000", {.base = 0x90000000, .largeAddressAware = true}, NO_ERROR},
      {"large-address-aware at 0xF0000000", {.base = 0xF0000000, .largeAddressAware = true}, NO_ERROR},
      {"a TLS callback", {.tlsCallback = true}, NO_ERROR},
      {"12 data directories", {.directories = 12}, NO_ERROR},
      {"11 data directories", {.directories = 11}, NO_ERROR},
      {"10 data directories", {.directories = 10}, NO_ERROR},
      {"10 data directories and a TLS callback", {.directories = 10, .tlsCallback = true}, NO_ERROR},
      {"10 data directories at 0x50000000", {.base = 0x50000000, .directories = 10, .tlsCallback = true}, NO_ERROR},
      {"9 data directories", {.directories = 9}, ERROR_BAD_EXE_FORMAT},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string image =
        "lkprocess_shape_" + std::to_string(index++) + "_" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string program = dir.Path(image);
    ASSERT_TRUE(lkprocess::WriteBytes(program, HandMadeProgram(c.shape)));
    {
      SCOPED_TRACE("started directly");
      DWORD exitCode = 0;
      if (!StartsDirectly(program, &exitCode)) {
        // Under wine on some kernels the host's own libraries sit just below
        // 2 GB, so an image based there cannot be mapped at all: a limit of
        // the platform, not of the library, and nothing to compare against.
        ASSERT_GE(c.shape.base, 0x70000000u) << "a plain image that the platform does not start";
        std::printf("row skipped: the platform does not start an image at 0x%08X\n", c.shape.base);
        continue;
      }
      EXPECT_EQ(exitCode, c.shape.exitCode);
    }
    const std::string mark = dir.Path("mark_" + std::to_string(index));
    ScopedEnv markEnv("LKPROCESS_MARK_FILE", mark);
    Start start;
    start.app = program;
    start.libraryA = BinPath("lkprocess_lib_a.dll");
    start.libraryB = BinPath("lkprocess_lib_b.dll");
    Child child;
    const BOOL created = Create(start, &child);
    if (c.error != NO_ERROR) {
      EXPECT_FALSE(created);
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_FALSE(ProcessRunning(image));
      continue;
    }
    EXPECT_TRUE(created) << GetLastError();
    if (!created) continue;
    EXPECT_EQ(child.WaitExitCode(), c.shape.exitCode);
    EXPECT_EQ(lkprocess::ReadText(mark), "AB") << "both DllMains ran, in order";
  }
}

// What the create function below reserves in the new process before the
// libraries' block is placed: [at, end) as one reservation, or, with
// granules, the first page of every allocation granule in it that can be had
// (a block starts on a granule). reserved counts the successes.
struct Reservation {
  uint32_t at, end;
  bool granules;
  int reserved;
} g_reservation;

BOOL WINAPI CreateAndReserve(LPCSTR app, LPSTR cmd, LPSECURITY_ATTRIBUTES psa, LPSECURITY_ATTRIBUTES tsa, BOOL inherit,
                             DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si, LPPROCESS_INFORMATION pi) {
  if (!CreateProcessA(app, cmd, psa, tsa, inherit, flags, env, dir, si, pi)) return FALSE;
  Reservation& r = g_reservation;
  const uint32_t step = r.granules ? 0x10000 : r.end - r.at, size = r.granules ? 0x1000 : step;
  for (uint64_t at = r.at; at + step <= r.end; at += step)
    if (VirtualAllocEx(pi->hProcess, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(at)), size, MEM_RESERVE,
                       PAGE_NOACCESS))
      ++r.reserved;
  return TRUE;
}

// The block goes past a reservation of the program's own right above its
// image and leaves it untouched; only with no room left above the image does
// the start fail, leaving no process.
TEST(CreateProcessWithDll, BlockPassesOverReservationsAndFailsOnlyWithoutRoom) {
  TempDir dir;
  const struct {
    const char* label;
    uint32_t base;
    Reservation reservation;
    DWORD error;
  } cases[] = {
      {"a megabyte reserved above an image at 0x40000000", 0x40000000, {0x40010000, 0x40110000}, NO_ERROR},
      {"a megabyte reserved above an image at 0x10000000", 0x10000000, {0x10010000, 0x10110000}, NO_ERROR},
      // To 0x7FFF0000, where a 2 GB space ends (wine allocates beyond it when asked to).
      {"all that can be had above an image at 0x7FF00000",
       0x7FF00000,
       {0x7FF10000, 0x7FFF0000, true},
       ERROR_NOT_ENOUGH_MEMORY},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string image =
        "lkprocess_reserved_" + std::to_string(index++) + "_" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string program = dir.Path(image);
    ASSERT_TRUE(lkprocess::WriteBytes(program, HandMadeProgram({.base = c.base})));
    if (DWORD exitCode = 0; !StartsDirectly(program, &exitCode)) {
      ASSERT_GE(c.base, 0x70000000u) << "a plain image that the platform does not start";
      std::printf("row skipped: the platform does not start an image at 0x%08X\n", c.base);
      continue;
    }
    const std::string mark = dir.Path("mark_reserved_" + std::to_string(index));
    ScopedEnv markEnv("LKPROCESS_MARK_FILE", mark);
    g_reservation = c.reservation;
    Start start;
    start.app = program;
    start.libraryA = BinPath("lkprocess_lib_a.dll");
    start.libraryB = BinPath("lkprocess_lib_b.dll");
    start.flags = CREATE_SUSPENDED;
    start.create = CreateAndReserve;
    Child child;
    const BOOL created = Create(start, &child);
    EXPECT_GT(g_reservation.reserved, 0);
    if (c.error != NO_ERROR) {
      EXPECT_FALSE(created);
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_FALSE(ProcessRunning(image));
      continue;
    }
    EXPECT_TRUE(created) << GetLastError();
    if (!created) continue;
    MEMORY_BASIC_INFORMATION info = {};
    ASSERT_NE(
        VirtualQueryEx(child.pi.hProcess, reinterpret_cast<LPCVOID>(uintptr_t{c.reservation.at}), &info, sizeof(info)),
        0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
    EXPECT_EQ(info.AllocationBase, info.BaseAddress);
    EXPECT_EQ(info.RegionSize, c.reservation.end - c.reservation.at) << "nothing committed inside it";
    ResumeThread(child.pi.hThread);
    EXPECT_EQ(child.WaitExitCode(), 0x4Du);
    EXPECT_EQ(lkprocess::ReadText(mark), "AB");
  }
}

// The creator ends while the child's loader is still in the libraries' DllMain:
// the child neither spins nor gives up, it runs on with both libraries.
TEST(CreateProcessWithDll, CreatorThatEndsMidStartLeavesAProgramThatRunsOn) {
  TempDir dir;
  const std::string image = "lkprocess_orphan_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.Path(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_probe.exe").c_str(), program.c_str(), FALSE));
  const std::string report = dir.Path("report");
  ScopedEnv reportEnv("LKPROCESS_REPORT", report);
  ScopedEnv sleepEnv("LKPROCESS_SLEEP_MS", "1000");  // each library's DllMain
  std::string commandLine = "\"" + BinPath("lkprocess_creator.exe") + "\" \"" + program + "\" \"" +
                            BinPath("lkprocess_lib_a.dll") + "\" \"" + BinPath("lkprocess_lib_b.dll") + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  Child creator;
  ASSERT_TRUE(
      CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &creator.pi));
  // Wait until the creator's child exists, then end the creator mid-start.
  for (int i = 0; i < 200 && !ProcessRunning(image); ++i) Sleep(10);
  ASSERT_TRUE(ProcessRunning(image));
  Sleep(300);
  ASSERT_TRUE(TerminateProcess(creator.pi.hProcess, 7));
  EXPECT_EQ(creator.WaitExitCode(), 7u) << "the creator must still have been waiting";
  for (int i = 0; i < 1000 && ProcessRunning(image); ++i) Sleep(10);
  EXPECT_FALSE(ProcessRunning(image)) << "the program runs to its end by itself";
  const std::string text = lkprocess::ReadText(report);
  EXPECT_EQ(ReportValue(text, "loaded"), std::to_string(kLibA | kLibB));
  EXPECT_EQ(ReportValue(text, "order"), "AB");
}

TEST(CreateProcessWithDll, LibraryThatFailsToLoadEndsTheProcess) {
  TempDir dir;
  const std::string image = "lkprocess_initfail_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.Path(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_probe.exe").c_str(), program.c_str(), FALSE));
  const std::string report = dir.Path("report");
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
    EXPECT_FALSE(ProcessRunning(image));
    EXPECT_EQ(lkprocess::ReadText(report), "") << "the program must never run without its libraries";
  }
}

// The system loader ends the process before the entry point: the call fails
// and nothing is left.
TEST(CreateProcessWithDll, ProgramThatCannotStartLeavesNoProcess) {
  TempDir dir;
  const std::string image = "lkprocess_noimport_" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string program = dir.Path(image);
  ASSERT_TRUE(CopyFileA(BinPath("lkprocess_importer.exe").c_str(), program.c_str(), FALSE));
  Start start;
  start.app = program;
  start.directory = dir.path();  // so the child's search cannot find lkprocess_lib_a.dll
  start.libraryA = BinPath("Latchkit.dll");
  start.libraryB = BinPath("lkprocess_lib_b.dll");
  Child child;
  EXPECT_FALSE(Create(start, &child));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  EXPECT_FALSE(ProcessRunning(image));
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
