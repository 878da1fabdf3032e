// What the present-window tests share: another process's window held in
// front, windows of the test's own that never take the foreground, and the
// counter read back from a window in-process (one BitBlt into a DIB).
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "pacing_state.h"

constexpr int kSceneWidth = 400, kSceneHeight = 300;

// foreground_holder.exe: a window of another process, in front from its
// start until it is closed.
class ForegroundHolder {
 public:
  ForegroundHolder();
  ~ForegroundHolder();
  ForegroundHolder(const ForegroundHolder&) = delete;
  ForegroundHolder& operator=(const ForegroundHolder&) = delete;
  bool ok() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  bool InFront() const { return GetForegroundWindow() == window_; }

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// A shown window of this process, index-th from the left, that is never
// activated; classStyle for OpenGL's CS_OWNDC.
HWND MakeSceneWindow(int index, UINT classStyle = 0);

// Green pixels of the counter's region at the top left of window's client area.
int WindowGreen(HWND window);
// The same on the screen over window: what another process draws on a
// window shows there, not in the owner's read-back.
int ScreenGreen(HWND window);
// Paints window's client area black.
void Blacken(HWND window);

// What frames presented to windows in turn showed.
struct TurnResult {
  int frames = 0;
  int counterOnPresented = 0;  // frames whose own window showed the counter
  int counterElsewhere = 0;    // frames after which another window showed it
  int holderNotInFront = 0;    // frames before or after which the holder was not in front
  int failedPresents = 0;
};

// Presents order.size() frames, frame i to windows[order[i]] through
// present(order[i]), after two unchecked frames per window. Before each
// frame every window is blackened; after it the counter is looked for on
// each. While writeFrom <= i < writeTo, the record's overlayWindow is set to
// foreign before the frame, as another process would.
TurnResult PresentInTurn(const std::vector<HWND>& windows, const std::vector<int>& order,
                         const std::function<bool(int)>& present, const ForegroundHolder& holder,
                         volatile PacingState* record, int writeFrom, int writeTo);

// Window indices 0, 1, 0, 1, ... for frames frames.
std::vector<int> Alternating(int frames, int windows = 2);
