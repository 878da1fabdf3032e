// Prints a file's version resource as Windows' file properties read it:
// "key=value" lines for the fixed version and the strings of its first
// translation. Exit code 1 when the file has no version resource.
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_info FILE\n");
    return 2;
  }
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
  if (size == 0) {
    std::printf("error=no version resource (%lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(argv[1], 0, size, data.data())) {
    std::printf("error=GetFileVersionInfo failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    std::printf("fixed.file=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
    std::printf("fixed.product=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwProductVersionMS)},
                unsigned{LOWORD(fixed->dwProductVersionMS)}, unsigned{HIWORD(fixed->dwProductVersionLS)},
                unsigned{LOWORD(fixed->dwProductVersionLS)});
    std::printf("fixed.type=%lu\n", static_cast<unsigned long>(fixed->dwFileType));
  }
  struct Translation {
    WORD language;
    WORD codePage;
  }* translations = nullptr;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    std::printf("error=no translation\n");
    return 1;
  }
  std::printf("translation=%04x%04x\n", translations[0].language, translations[0].codePage);
  const char* keys[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                        "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};
  for (const char* key : keys) {
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translations[0].language,
                  translations[0].codePage, key);
    char* value = nullptr;
    if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length) && value) {
      std::printf("%s=%s\n", key, value);
    }
  }
  return 0;
}
