// What a hook library and its callers (the launcher, tests, tools) agree on:
// the control codes of TimerEvent, the exports and the shared section.
#pragma once

#include <windows.h>

#include <cstdint>

enum ControlCommand : uint32_t {
  CMD_PACING_ON = 0,
  CMD_PACING_OFF = 1,
  CMD_RATE_UP = 2,
  CMD_RATE_DOWN = 3,
  CMD_SET_RATE = 4,
  CMD_LOG_OPEN = 5,
  CMD_LOG_CLOSE = 6,
  CMD_DISPLAY_ON = 7,
  CMD_DISPLAY_OFF = 8,
  // Pacing to exact deadlines in counter ticks instead of whole milliseconds.
  CMD_PRECISE_ON = 9,
  CMD_PRECISE_OFF = 10,
  // A rate in thousandths of a frame per second (kMinCapMilliFps to
  // kMaxCapMilliFps), beyond what CMD_SET_RATE holds: the precise step paces
  // to it, and targetFps becomes its nearest whole rate in 1 to 100.
  CMD_SET_CAP = 11,
};

// The rates TimerEvent holds a game to (CMD_SET_RATE and the rate keys).
constexpr int32_t kMinFps = 1;
constexpr int32_t kMaxFps = 100;
// The rates CMD_SET_CAP holds a game to, in thousandths: 1 to 1000 fps with
// up to three decimals.
constexpr int32_t kMilliPerFps = 1000;
constexpr int32_t kMinCapMilliFps = 1 * kMilliPerFps;
constexpr int32_t kMaxCapMilliFps = 1000 * kMilliPerFps;
// The rate a record starts at and the launcher asks for without /f:.
constexpr int32_t kDefaultFrameRate = 30;

// Every hook library exports these two; the launcher checks for ordinal 1
// before injecting and binds TimerEvent by name.
constexpr WORD kExportCallbackOrdinal = 1;
constexpr WORD kTimerEventOrdinal = 2;
constexpr char kTimerEventName[] = "TimerEvent";
using TimerEventFunction = void(WINAPI*)(uint32_t command, int32_t value);

// The section that holds each hook library's shared record, alone.
constexpr char kSharedSectionName[] = ".MYSEC";
