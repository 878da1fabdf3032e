#include "process_fixture.h"

#include <tlhelp32.h>

#include <cstring>

namespace lkprocess {

TempDir::TempDir() {
  static LONG counter = 0;
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  path_ = std::string(temp) + "lkprocess_" + std::to_string(GetCurrentProcessId()) + "_" +
          std::to_string(InterlockedIncrement(&counter));
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(File(found.cFileName).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveDirectoryA(path_.c_str());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

std::string ReportValue(const std::string& report, const std::string& key) {
  const std::string prefix = key + "=";
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find("\r\n", at);
    if (end == std::string::npos) end = report.size();
    if (report.compare(at, prefix.size(), prefix) == 0)
      return report.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 2;
  }
  return "<missing>";
}

bool ProcessRunning(const std::string& imageName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
    const char* name = entry.szExeFile;
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    found = lstrcmpiA(name, imageName.c_str()) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

std::string FakePe64(bool dll) {
  std::string image(1024, '\0');
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
  put16(0, IMAGE_DOS_SIGNATURE);
  put32(0x3C, 0x40);
  put32(0x40, IMAGE_NT_SIGNATURE);
  put16(0x44, IMAGE_FILE_MACHINE_AMD64);
  put16(0x46, 0);  // sections
  put16(0x54, sizeof(IMAGE_OPTIONAL_HEADER64));
  put16(0x56, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE | (dll ? IMAGE_FILE_DLL : 0));
  const size_t optional = 0x58;
  put16(optional, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint), 0x200);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, SectionAlignment), 0x200);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, FileAlignment), 0x200);
  put16(optional + offsetof(IMAGE_OPTIONAL_HEADER64, MajorSubsystemVersion), 6);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage), 0x400);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders), 0x200);
  put16(optional + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem), IMAGE_SUBSYSTEM_WINDOWS_CUI);
  put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), 16);
  std::memcpy(&image[optional + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase)], "\x00\x00\x00\x40\x01\x00\x00\x00", 8);
  image[0x200] = '\xC3';
  return image;
}

}  // namespace lkprocess
