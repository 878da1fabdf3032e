// The counter of every frame: the hotkeys, the measured rate, the lines due,
// and those lines drawn with GDI when the frame does not carry them.
#include <cstdio>

#include "counter_api.h"
#include "pacing_state.h"
#include "rate_text.h"

CounterApi counterApi = {GetAsyncKeyState, TextOutA};

HFONT CreateCounterFont() {
  return CreateFontW(-48, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Verdana");
}

namespace {

int32_t ShownRate(int32_t rate) {
  if (rate < kMinShownFps) return kMinShownFps;
  return rate > kMaxShownFps ? kMaxShownFps : rate;
}

// Formats one line into a buffer of size bytes and gives the length of
// exactly what was written: snprintf reports the length it wanted, which may
// exceed the buffer.
int FormatLine(char* text, size_t size, const char* format, int32_t rate) {
  const int wanted = snprintf(text, size, format, static_cast<int>(ShownRate(rate)));
  if (wanted <= 0) return 0;
  return wanted < static_cast<int>(size) ? wanted : static_cast<int>(size) - 1;
}

// The counter's buffer is 8 bytes, as it always was: seven digits at most.
constexpr size_t kCounterBytes = 8;
constexpr const char* kCounterFormat = "%i";
constexpr const char* kRateLineFormat = "New FPS: %i";
constexpr char kRateLinePrefix[] = "New FPS: ";

// The rate line shows the rate as set: the extended one with its decimals
// ("New FPS: 59.94") when it is in force, else the whole rate.
int FormatRateLine(const PacingState& state, char* text, size_t size) {
  if (!state.CapInForce()) return FormatLine(text, size, kRateLineFormat, state.targetFps);
  const int prefix = snprintf(text, size, "%s", kRateLinePrefix);
  if (prefix <= 0 || static_cast<size_t>(prefix) >= size) return 0;
  return prefix + FormatMilliRate(state.capMilliFps, text + prefix, size - static_cast<size_t>(prefix));
}

int32_t ElapsedMs(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

}  // namespace

// A graphics device may leave the presenting thread's x87 unit at single
// precision (and MinGW starts it at extended), which would make the same
// window measure differently from game to game. Double precision always:
// the control word's precision field (bits 8-9) is set to 10b = 53 bits for
// the two divisions, so each rounds exactly as an IEEE double division.
// x86-64 computes doubles in SSE2, which always rounds so: plain C++ there.
int32_t MeasuredRate(int32_t elapsedMs, int32_t frames) {
#ifdef __x86_64__
  const double rate = 1000.0 / (static_cast<double>(elapsedMs) / static_cast<double>(frames));
#else
  static const double kThousand = 1000.0;
  uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const uint16_t doublePrecision = static_cast<uint16_t>((saved & ~0x0300) | 0x0200);
  double rate = 0;
  asm volatile(
      "fldcw %[dbl]\n\t"
      "fildl %[elapsed]\n\t"    // st0 = elapsed
      "fidivl %[frames]\n\t"    // st0 = elapsed / frames
      "fdivrl %[thousand]\n\t"  // st0 = 1000.0 / st0
      "fstpl %[rate]\n\t"
      "fldcw %[saved]"
      : [rate] "=m"(rate)
      : [dbl] "m"(doublePrecision), [elapsed] "m"(elapsedMs), [frames] "m"(frames), [thousand] "m"(kThousand),
        [saved] "m"(saved)
      : "st");
#endif
  return static_cast<int32_t>(rate);
}

bool PacingState::KeyPressedOnce(uint32_t virtualKey) {
  if (virtualKey >= kKeyLatchCount) return false;  // keyLatch has 255 entries
  if (counterApi.getAsyncKeyState(static_cast<int>(virtualKey)) < 0 && keyLatch[virtualKey] == 0) {
    keyLatch[virtualKey] = 1;
    return true;
  }
  // Exactly 0: up now and not pressed since the first read.
  if (counterApi.getAsyncKeyState(static_cast<int>(virtualKey)) == 0 && keyLatch[virtualKey] == 1) {
    keyLatch[virtualKey] = 0;
  }
  return false;
}

namespace {

// F10 flips the counter; F11 and F12 step the rate through the control
// command, as a command from another process would, and mark the change.
void ReadHotkeys(PacingState& state) {
  if (state.KeyPressedOnce(kToggleCounterKey)) state.showFps = state.showFps ? 0 : 1;
  if (state.KeyPressedOnce(kRateDownKey)) {
    RunControlCommand(state, CMD_RATE_DOWN, 0);
    state.rateChangedAtMs = state.clockMs;
  }
  if (state.KeyPressedOnce(kRateUpKey)) {
    RunControlCommand(state, CMD_RATE_UP, 0);
    state.rateChangedAtMs = state.clockMs;
  }
}

// The frame counts in the window it may close: a window closes on the first
// frame more than a second of pacing clock past its start.
void CountFrame(PacingState& state) {
  ++state.framesInWindow;
  const int32_t elapsed = ElapsedMs(state.windowStartMs, state.clockMs);
  if (elapsed > kMeasuringWindowMs) {
    state.measuredFps = MeasuredRate(elapsed, state.framesInWindow);
    state.framesInWindow = 0;
    state.windowStartMs = state.clockMs;
  }
}

struct CounterLines {
  bool counter;
  bool rateLine;
  bool Any() const { return counter || rateLine; }
};

// The rate line shows for a while after a change whether or not the counter does.
CounterLines LinesToDraw(const PacingState& state) {
  return {state.showFps != 0, ElapsedMs(state.rateChangedAtMs, state.clockMs) < kRateLineMs};
}

// The text of the lines due, with their places.
CounterText TextOf(const PacingState& state, CounterLines lines) {
  CounterText text{};
  if (lines.counter) {
    CounterLine& line = text.lines[text.count++];
    line = {kCounterX, kCounterY, 0, {}};
    line.length = FormatLine(line.text, kCounterBytes, kCounterFormat, state.measuredFps);
  }
  if (lines.rateLine) {
    CounterLine& line = text.lines[text.count++];
    line = {kRateLineX, kRateLineY, 0, {}};
    line.length = FormatRateLine(state, line.text, sizeof line.text);
  }
  return text;
}

// Draws the lines into context in green on a transparent background, and
// hands the context back with its own font, colour and background mode.
void DrawLines(PacingState& state, HDC context, CounterLines lines) {
  HFONT font = state.ProcessFont();
  if (!font) {
    font = CreateCounterFont();
    if (font) state.AdoptFont(font);
  }
  const COLORREF savedColour = GetTextColor(context);
  const int savedBkMode = GetBkMode(context);
  // Without a font of our own the text is drawn in the context's font.
  HGDIOBJ savedFont = font ? SelectObject(context, font) : nullptr;
  SetTextColor(context, kCounterColour);
  SetBkMode(context, TRANSPARENT);
  const CounterText text = TextOf(state, lines);
  for (int i = 0; i < text.count; ++i) {
    const CounterLine& line = text.lines[i];
    if (line.length > 0) counterApi.textOut(context, line.x, line.y, line.text, line.length);
  }
  if (savedFont) SelectObject(context, savedFont);
  SetBkMode(context, savedBkMode);
  SetTextColor(context, savedColour);
}

}  // namespace

CounterText PacingState::TextForFrame() const { return TextOf(*this, LinesToDraw(*this)); }

bool PacingState::UpdateOverlay(HWND window, bool drawnInFrame) {
  ReadHotkeys(*this);
  CountFrame(*this);
  const CounterLines lines = LinesToDraw(*this);
  // Nothing to show, or shown in the frame already: no context, no font, no
  // GDI call at all.
  if (!lines.Any() || !window) return false;
  if (drawnInFrame) {
    // For the record's readers, as below: the window the text is on.
    if (overlayWindow != window) overlayWindow = window;
    return false;
  }
  HDC context = GetDC(window);
  if (!context) return true;
  // For the record's readers only; nothing here ever draws on it.
  if (overlayWindow != window) overlayWindow = window;
  DrawLines(*this, context, lines);
  ReleaseDC(window, context);
  return false;
}

void PacingState::UpdateOverlay(HDC deviceContext) {
  ReadHotkeys(*this);
  CountFrame(*this);
  const CounterLines lines = LinesToDraw(*this);
  if (lines.Any() && deviceContext) DrawLines(*this, deviceContext, lines);
}
