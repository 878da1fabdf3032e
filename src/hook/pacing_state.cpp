#include "pacing_state.h"

#include <mmsystem.h>

#include <cwchar>

namespace {

// Per process: the stream and font this process made itself. The shared
// record may name another process's, which must never be used here.
FILE* ownLogStream = nullptr;
uint32_t ownLogGeneration = 0;
bool ownLogTried = false;
HFONT ownFont = nullptr;

// The log lies beside the library itself: the launcher loads the library
// from its current directory, so the game's process appends to the very
// file that the launcher's open created. Never a path from the shared record.
FILE* OpenLogFile(const wchar_t* mode) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OpenLogFile), &self)) {
    return nullptr;
  }
  wchar_t path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  wchar_t* slash = wcsrchr(path, L'\\');
  size_t folderLength = slash ? static_cast<size_t>(slash - path + 1) : 0;
  wcscpy(path + folderLength, kLogFileName);
  return _wfopen(path, mode);
}

void CloseOwnLog() {
  if (ownLogStream) fclose(ownLogStream);
  ownLogStream = nullptr;
}

}  // namespace

PacingClockApi pacingClockApi = {
    QueryPerformanceFrequency, QueryPerformanceCounter, timeBeginPeriod, Sleep, timeEndPeriod,
};

int32_t FrameMsForRate(int32_t rate) { return static_cast<int32_t>(1000.0 / rate); }

PacingState::PacingState(int32_t initialRate) {
  SetTargetFps(initialRate);
  pacingOn = 1;
  LARGE_INTEGER value{};
  pacingClockApi.queryFrequency(&value);
  counterFrequency = value.QuadPart;
  lastCounter = ReadPacingCounter(counterFrequency);
  logStream = nullptr;
  overlayFont = nullptr;
  overlayWindow = nullptr;
  clockMs = 0;
  measuredFps = 0;
  windowStartMs = 0;
  framesInWindow = 0;
  showFps = 1;
  for (uint8_t& latch : keyLatch) latch = 0;
}

PacingState::~PacingState() {
  ReleaseFont();
  // Only this process's own stream: the log stays on for the others.
  CloseOwnLog();
}

void PacingState::SetTargetFps(int32_t rate) {
  if (rate < kMinFps || rate > kMaxFps) return;
  targetFps = rate;
  targetFrameMs = FrameMsForRate(rate);
}

void PacingState::OpenLog() {
  CloseOwnLog();
  ownLogStream = OpenLogFile(L"w");
  ownLogGeneration = ++logGeneration;
  ownLogTried = true;
  logStream = ownLogStream;
}

void PacingState::CloseLog() {
  if (!logStream) return;
  if (logStream == ownLogStream) CloseOwnLog();
  logStream = nullptr;
}

void PacingState::ReleaseFont() {
  if (!ownFont) return;
  DeleteObject(ownFont);
  ownFont = nullptr;
}

FILE* PacingState::ProcessLogStream() {
  if (!logStream) {
    // Closed, or reset by a new construction in any process.
    if (ownLogStream) CloseOwnLog();
    ownLogTried = false;
    return nullptr;
  }
  if (!ownLogTried || ownLogGeneration != logGeneration) {
    // Opened by another process, which already created or truncated the file.
    CloseOwnLog();
    ownLogStream = OpenLogFile(L"a");
    ownLogGeneration = logGeneration;
    ownLogTried = true;
  }
  return ownLogStream;
}

HFONT PacingState::ProcessFont() const { return overlayFont && overlayFont == ownFont ? overlayFont : nullptr; }

void PacingState::AdoptFont(HFONT font) {
  if (ownFont && ownFont != font) DeleteObject(ownFont);
  ownFont = font;
  overlayFont = font;
}

void RunControlCommand(PacingState& state, uint32_t command, int32_t value) {
  switch (command) {
    case CMD_PACING_ON: state.SetPacingOn(1); break;
    case CMD_PACING_OFF: state.SetPacingOn(0); break;
    case CMD_RATE_UP: state.SetTargetFps(state.targetFps + 1); break;
    case CMD_RATE_DOWN: state.SetTargetFps(state.targetFps - 1); break;
    case CMD_SET_RATE: state.SetTargetFps(value); break;
    case CMD_LOG_OPEN: state.OpenLog(); break;
    case CMD_LOG_CLOSE: state.CloseLog(); break;
    case CMD_DISPLAY_ON: state.SetShowFps(1); break;
    case CMD_DISPLAY_OFF: state.SetShowFps(0); break;
    default: break;  // above 8, negative values included
  }
}
