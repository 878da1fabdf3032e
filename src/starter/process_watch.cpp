#include "process_watch.h"

#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include "starter_text.h"

namespace {
// Closes a per-poll process handle on every path out of the loop body.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~ProcessHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr DWORD kQueryAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
static_assert(kQueryAccess == 0x410);
}  // namespace

bool IsProcessRunning(const char* imageName) {
  DWORD ids[kProcessIdCapacity];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof ids, &bytes)) return false;
  DWORD count = bytes / sizeof(DWORD);
  for (DWORD index = 0; index < count && index < kProcessIdCapacity; ++index) {
    if (ids[index] == 0) continue;
    ProcessHandle process(OpenProcess(kQueryAccess, FALSE, ids[index]));
    if (process.get() == nullptr) continue;
    char name[kImageNameSize] = {};
    // A device path ("\\Device\\HarddiskVolume1\\..."); 0 when it fails or
    // does not fit.
    if (GetProcessImageFileNameA(process.get(), name, sizeof name) == 0) continue;
    PathStripPathA(name);
    if (AsciiEqualNoCase(name, imageName)) return true;
  }
  return false;
}
