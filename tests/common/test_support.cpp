#include "test_support.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The ANSI calls stop at MAX_PATH even in the extended-length form; test
// paths are ASCII, so widening is a plain copy.
std::wstring Wide(const std::string& path) {
  const std::string longPath = LongPath(path);
  return std::wstring(longPath.begin(), longPath.end());
}

}  // namespace

std::string TestProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string self(path, length);
  return self.substr(0, self.find_last_of('\\'));
}

std::string DeliverablesFolder() {
  // PACEMARK_DELIVERABLES_FROM_TESTS: the deliverables folder relative to the
  // test programs' folder, from the build (e.g. "../bin").
  const std::string relative = TestProgramFolder() + "\\" + PACEMARK_DELIVERABLES_FROM_TESTS;
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return relative;
  std::string folder(full, length);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string BuiltFile(const std::string& name) {
  const std::string deliverable = DeliverablesFolder() + "\\" + name;
  return IsFile(deliverable) ? deliverable : TestProgramFolder() + "\\" + name;
}

TempFolder::TempFolder(const std::string& label) {
  static LONG serial = 0;
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  char longBase[MAX_PATH];
  if (GetLongPathNameA(base, longBase, MAX_PATH) == 0) lstrcpynA(longBase, base, MAX_PATH);
  std::string root = longBase;
  if (!root.empty() && root.back() == '\\') root.pop_back();
  for (int attempt = 0; attempt < 1000 && !ok_; ++attempt) {
    path_ = root + "\\" + label + "_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(InterlockedIncrement(&serial));
    ok_ = CreateDirectoryA(path_.c_str(), nullptr) != FALSE;
  }
}

TempFolder::~TempFolder() {
  if (ok_) RemoveTree(path_);
}

std::string LongPath(const std::string& path) { return path.rfind("\\\\?\\", 0) == 0 ? path : "\\\\?\\" + path; }

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDir(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveTree(const std::string& path) {
  if (!IsDir(path)) {
    const std::wstring wide = Wide(path);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A program that outlived a failed test may still hold its file a while.
    for (int i = 0; i < 50 && !DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
                    GetLastError() != ERROR_PATH_NOT_FOUND;
         ++i) {
      Sleep(100);
    }
    return;
  }
  for (const std::string& name : ListFolder(path)) RemoveTree(path + "\\" + name);
  RemoveDirectoryW(Wide(path).c_str());
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring wide = entry.cFileName;
    std::string name(wide.begin(), wide.end());
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeDirs(const std::string& path) {
  if (IsDir(path)) return true;
  size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos && slash > 2) MakeDirs(path.substr(0, slash));
  return CreateDirectoryW(Wide(path).c_str(), nullptr) || IsDir(path);
}

bool MakeFile(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, "data", 4, &written, nullptr);
  CloseHandle(file);
  return true;
}

bool CopyInto(const std::string& from, const std::string& to) {
  size_t slash = to.find_last_of('\\');
  if (slash != std::string::npos) MakeDirs(to.substr(0, slash));
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != FALSE;
}

std::map<std::string, std::string> ParseKeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return values;
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return ParseKeyValues(text);
}

double KeyNumber(const std::map<std::string, std::string>& values, const char* key) {
  const auto it = values.find(key);
  return it == values.end() ? -1 : std::atof(it->second.c_str());
}

bool ProcessRunning(const std::string& imageName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
    const char* name = entry.szExeFile;
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    found = lstrcmpiA(name, imageName.c_str()) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

std::string Pe64Image(bool dll) {
  std::string image(0x400, '\0');
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = 0x40;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(image.data() + 0x40);
  nt->Signature = IMAGE_NT_SIGNATURE;
  nt->FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
  nt->FileHeader.NumberOfSections = 1;
  nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
  nt->FileHeader.Characteristics =
      IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE | (dll ? IMAGE_FILE_DLL : 0);
  IMAGE_OPTIONAL_HEADER64& optional = nt->OptionalHeader;
  optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  optional.AddressOfEntryPoint = 0x1000;
  optional.BaseOfCode = 0x1000;
  optional.ImageBase = dll ? 0x180000000ull : 0x140000000ull;
  optional.SectionAlignment = 0x1000;
  optional.FileAlignment = 0x200;
  optional.MajorOperatingSystemVersion = 6;
  optional.MajorSubsystemVersion = 6;
  optional.SizeOfImage = 0x2000;
  optional.SizeOfHeaders = 0x200;
  optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_CUI;
  optional.SizeOfStackReserve = 0x100000;
  optional.SizeOfStackCommit = 0x1000;
  optional.SizeOfHeapReserve = 0x100000;
  optional.SizeOfHeapCommit = 0x1000;
  optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  auto* section = reinterpret_cast<IMAGE_SECTION_HEADER*>(reinterpret_cast<char*>(&optional) + sizeof optional);
  std::memcpy(section->Name, ".text", 5);
  section->Misc.VirtualSize = 0x1000;
  section->VirtualAddress = 0x1000;
  section->SizeOfRawData = 0x200;
  section->PointerToRawData = 0x200;
  section->Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  image[0x200] = '\xC3';  // ret
  return image;
}
