// The hook chain of Direct3D 8 and 9, which differ only in their types and
// slots: at load the creation export (Direct3DCreate8/9); at the first
// creation that returns an object, the function behind its CreateDevice
// slot; at the first device creation that succeeds, the function behind its
// Present slot, which draws the frame's text into the back buffer before the
// present and runs the pacing step after it; with it the device's Reset and
// Release, where the frame text lets go of what it made on the device.
//
// Instantiated in each API's own file (d3d8.h and d3d9.h cannot share one)
// over the API's types, its slots (checked in *_layout_check.cpp), how a
// device is asked for the window it presents to without an override, the
// API's FrameText: Draw(device, text, window, sourceRect, destRect)
// (false: not drawn, GDI draws it after the present), BeforeReset(device)
// and Released(device, count) (true when the references left were the
// frame text's own, now given back); and the API's Others:
// DeviceMade(device), called after every device creation that succeeds,
// where the API hooks its other ways to show a frame (swap chains,
// PresentEx), each through PresentFrame.
//
// Every present, whichever entry it came through, is one frame: paced once
// at the outermost hooked present of its thread (an entry built on another
// is not paced again), so two swap chains presented one after the other
// are two paced frames, as two devices are.
#pragma once

#include <windows.h>

#include <cstddef>

#include "hook_library.h"
#include "hook_registry.h"
#include "present_nesting.h"

// D3DERR_WASSTILLDRAWING, from a present told not to wait (D3DPRESENT_DONOTWAIT):
// nothing was shown, and the game presents the same frame again.
constexpr HRESULT kPresentStillDrawing = static_cast<HRESULT>(0x8876021C);

// One present of a Direct3D 8 or 9 frame of target (a device or a swap
// chain) given window (an override or none), found through lookup. At the
// outermost hooked present of the thread: draw(text, window) first when the
// counter is due (true when it went into the frame; false leaves it to GDI
// after the present), then present(), then drawnPresented() when the text
// went in, then the display and pacing step whatever present returned,
// unless nothing was shown. Inside another hooked present: present() alone.
// Returns what present returned.
template <typename Draw, typename Present, typename DrawnPresented>
HRESULT PresentFrame(void* target, HWND given, PresentWindows::Lookup lookup, Draw&& draw, Present&& present,
                     DrawnPresented&& drawnPresented) {
  const PresentNesting nesting;
  if (!nesting.Outermost()) return present();
  const CounterText text = TextForFrame();
  const HWND window = presentWindows.Find(target, given, lookup);
  const bool drawn = text.count > 0 && draw(text, window);
  const HRESULT result = present();
  if (drawn) drawnPresented();
  if (result != kPresentStillDrawing) PresentedFrame(window, drawn);
  return result;
}

template <typename Object, typename Device, typename DeviceType, typename PresentParameters, size_t kCreateDeviceSlot,
          size_t kPresentSlot, PresentWindows::Lookup kDeviceWindow, typename FrameText, typename Others>
class D3DChain {
 public:
  using CreateFn = Object*(WINAPI*)(UINT sdkVersion);
  using CreateDeviceFn = HRESULT(WINAPI*)(Object* self, UINT adapter, DeviceType deviceType, HWND focusWindow,
                                          DWORD behaviorFlags, PresentParameters* presentationParameters,
                                          Device** returnedDevice);
  using PresentFn = HRESULT(WINAPI*)(Device* self, const RECT* sourceRect, const RECT* destRect,
                                     HWND destWindowOverride, const RGNDATA* dirtyRegion);
  using ResetFn = HRESULT(WINAPI*)(Device* self, PresentParameters* presentationParameters);
  using ReleaseFn = ULONG(WINAPI*)(Device* self);

  // The first stage, at load: the creation export of module.
  static void PlaceCreation(const wchar_t* module, const char* createExport) {
    const ExportHook rows[] = {HookExport(module, createExport, create, &HookedCreate)};
    PlaceExports(rows);
  }

  // A Direct3D object that came back from another creation export
  // (Direct3DCreate9Ex): its device creation is hooked as the first one's.
  static void ReachObject(Object* object) {
    if (object && !createDevice.placed()) {
      Place(createDevice, SlotFunction<void*>(object, kCreateDeviceSlot), &HookedCreateDevice, "CreateDevice");
    }
  }

  // A device made with parameters (by CreateDevice, or another creation
  // method such as CreateDeviceEx) for focusWindow: hooked as CreateDevice's are.
  static void ReachDevice(Device* device, const PresentParameters& parameters, HWND focusWindow) {
    if (!device) return;
    FrameText::Parameters(device, parameters.SwapEffect);
    // A new device may sit where a released one, presenting elsewhere, was.
    presentWindows.Remember(device, parameters.hDeviceWindow ? parameters.hDeviceWindow : focusWindow);
    if (!present.placed()) {
      // Attaching to the function behind the slot catches every device that
      // shares it, across Reset too; the method table itself is never written.
      // Reset and Release first: the frame text's resources are made only
      // where they can be let go.
      const bool releaseHooked =
          Place(release, SlotFunction<void*>(device, FrameText::kReleaseSlot), &HookedRelease, "Release");
      const bool resetHooked = Place(reset, SlotFunction<void*>(device, FrameText::kResetSlot), &HookedReset, "Reset");
      FrameText::Allow(releaseHooked && resetHooked);
      Place(present, SlotFunction<void*>(device, kPresentSlot), &HookedPresent, "Present");
    }
    // Without the nesting guard a frame could be paced twice; left unpaced instead.
    if (PresentNesting::Ready()) Others::DeviceMade(device);
  }

 private:
  static constexpr HRESULT kOk = S_OK;  // D3D_OK in both APIs

  static HRESULT WINAPI HookedPresent(Device* self, const RECT* sourceRect, const RECT* destRect,
                                      HWND destWindowOverride, const RGNDATA* dirtyRegion) {
    return PresentFrame(
        self, destWindowOverride, kDeviceWindow,
        [&](const CounterText& text, HWND window) { return FrameText::Draw(self, text, window, sourceRect, destRect); },
        [&] { return present.Real()(self, sourceRect, destRect, destWindowOverride, dirtyRegion); },
        [&] { FrameText::Presented(self); });
  }

  static HRESULT WINAPI HookedReset(Device* self, PresentParameters* presentationParameters) {
    FrameText::BeforeReset(self);
    const HRESULT result = reset.Real()(self, presentationParameters);
    if (result == kOk && presentationParameters) FrameText::Parameters(self, presentationParameters->SwapEffect);
    return result;
  }

  static ULONG WINAPI HookedRelease(Device* self) {
    const ULONG count = release.Real()(self);
    // The game's last reference gone: ours went with the device.
    return FrameText::Released(self, count) ? 0 : count;
  }

  static HRESULT WINAPI HookedCreateDevice(Object* self, UINT adapter, DeviceType deviceType, HWND focusWindow,
                                           DWORD behaviorFlags, PresentParameters* presentationParameters,
                                           Device** returnedDevice) {
    const HRESULT result = createDevice.Real()(self, adapter, deviceType, focusWindow, behaviorFlags,
                                               presentationParameters, returnedDevice);
    if (result == kOk && returnedDevice && presentationParameters) {
      ReachDevice(*returnedDevice, *presentationParameters, focusWindow);
    }
    return result;
  }

  static Object* WINAPI HookedCreate(UINT sdkVersion) {
    Object* const result = create.Real()(sdkVersion);
    ReachObject(result);
    return result;
  }

  // Per process, not shared: a stage is placed at most once, always in this
  // order, and its record is the only one that it was reached.
  static inline Stage<CreateFn> create;
  static inline Stage<CreateDeviceFn> createDevice;
  static inline Stage<PresentFn> present;
  static inline Stage<ResetFn> reset;
  static inline Stage<ReleaseFn> release;
};
