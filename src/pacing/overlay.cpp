#include <cstdio>

#include "overlay_api.h"
#include "pacing_state.h"

OverlayApi overlayApi = {GetAsyncKeyState, GetForegroundWindow, TextOutA};

namespace {

// A window of this process; another program's window in front is never
// recorded, or the counter would land on it for the whole session.
bool IsOwnWindow(HWND window) {
  DWORD processId = 0;
  return GetWindowThreadProcessId(window, &processId) != 0 && processId == GetCurrentProcessId();
}

HFONT CreateOverlayFont() {
  return CreateFontW(-48, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Verdana");
}

int32_t ShownRate(int32_t rate) {
  if (rate < kMinShownFps) return kMinShownFps;
  return rate > kMaxShownFps ? kMaxShownFps : rate;
}

// Formats one line and draws exactly what was written: snprintf reports the
// length it wanted, which may exceed the buffer.
template <size_t N>
void DrawLine(HDC context, int x, int y, char (&text)[N], const char* format, int32_t rate) {
  const int wanted = snprintf(text, N, format, static_cast<int>(ShownRate(rate)));
  if (wanted <= 0) return;
  const int length = wanted < static_cast<int>(N) ? wanted : static_cast<int>(N) - 1;
  overlayApi.textOut(context, x, y, text, length);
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
int32_t MeasuredRate(int32_t elapsedMs, int32_t frames) {
  static const double kThousand = 1000.0;
  uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const uint16_t doublePrecision = static_cast<uint16_t>((saved & ~0x0300) | 0x0200);
  double rate = 0;
  asm volatile(
      "fldcw %[dbl]\n\t"
      "fildl %[elapsed]\n\t"     // st0 = elapsed
      "fidivl %[frames]\n\t"     // st0 = elapsed / frames
      "fdivrl %[thousand]\n\t"   // st0 = 1000.0 / st0
      "fstpl %[rate]\n\t"
      "fldcw %[saved]"
      : [rate] "=m"(rate)
      : [dbl] "m"(doublePrecision), [elapsed] "m"(elapsedMs), [frames] "m"(frames), [thousand] "m"(kThousand),
        [saved] "m"(saved)
      : "st");
  return static_cast<int32_t>(rate);
}

bool PacingState::KeyPressedOnce(uint32_t virtualKey) {
  if (virtualKey >= kKeyLatchCount) return false;  // keyLatch has 255 entries
  if (overlayApi.getAsyncKeyState(static_cast<int>(virtualKey)) < 0 && keyLatch[virtualKey] == 0) {
    keyLatch[virtualKey] = 1;
    return true;
  }
  // Exactly 0: up now and not pressed since the first read.
  if (overlayApi.getAsyncKeyState(static_cast<int>(virtualKey)) == 0 && keyLatch[virtualKey] == 1) {
    keyLatch[virtualKey] = 0;
  }
  return false;
}

void PacingState::UpdateOverlay(HDC deviceContext) {
  if (KeyPressedOnce(kToggleCounterKey)) showFps = showFps ? 0 : 1;
  if (KeyPressedOnce(kRateDownKey)) {
    RunControlCommand(*this, CMD_RATE_DOWN, 0);
    rateChangedAtMs = clockMs;
  }
  if (KeyPressedOnce(kRateUpKey)) {
    RunControlCommand(*this, CMD_RATE_UP, 0);
    rateChangedAtMs = clockMs;
  }

  ++framesInWindow;
  const int32_t elapsed = ElapsedMs(windowStartMs, clockMs);
  if (elapsed > kMeasuringWindowMs) {
    measuredFps = MeasuredRate(elapsed, framesInWindow);
    framesInWindow = 0;
    windowStartMs = clockMs;
  }

  HDC context = deviceContext;
  HWND window = nullptr;
  if (!context) {
    // The record is shared: another process (a second game from this folder,
    // or any program loading the library) may have stored its own window.
    // Never draw there; look for ours as at the start instead.
    window = overlayWindow;
    if (window && !IsOwnWindow(window)) window = nullptr;
    if (!window) {
      HWND foreground = overlayApi.getForegroundWindow();
      if (foreground && IsOwnWindow(foreground)) overlayWindow = window = foreground;
    }
    if (window) context = GetDC(window);
  }

  HFONT font = ProcessFont();
  if (!font) {
    font = CreateOverlayFont();
    if (font) AdoptFont(font);
  }
  if (!context) return;

  const COLORREF savedColour = GetTextColor(context);
  const int savedBkMode = GetBkMode(context);
  // Without a font of our own the text is drawn in the context's font.
  HGDIOBJ savedFont = font ? SelectObject(context, font) : nullptr;
  SetTextColor(context, kOverlayColour);
  SetBkMode(context, TRANSPARENT);

  if (showFps) {
    char fpsText[8];
    DrawLine(context, kCounterX, kCounterY, fpsText, "%i", measuredFps);
  }
  if (ElapsedMs(rateChangedAtMs, clockMs) < kRateLineMs) {
    char fpsText[32];
    DrawLine(context, kRateLineX, kRateLineY, fpsText, "New FPS: %i", targetFps);
  }

  if (savedFont) SelectObject(context, savedFont);
  SetBkMode(context, savedBkMode);
  SetTextColor(context, savedColour);
  if (!deviceContext) ReleaseDC(window, context);
}
