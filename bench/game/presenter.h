// One device (context) on a window of the benchmark's own, made through the
// API's exports at run time, so that a hook library loaded before it sees the
// whole chain; presents frames with nothing drawn.
#pragma once

#include <windows.h>

#include <memory>

class Presenter {
 public:
  virtual ~Presenter() = default;
  // False when the device (context) could not be made.
  virtual bool ok() const = 0;
  // One frame presented; false when the present failed.
  virtual bool Present() = 0;
};

// Never null; ok() says whether it can present.
std::unique_ptr<Presenter> MakeD3D9Presenter(HWND window);
std::unique_ptr<Presenter> MakeD3D8Presenter(HWND window);
std::unique_ptr<Presenter> MakeOpenGlPresenter(HWND window);
