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
// device is asked for the window it presents to without an override, and
// the API's FrameText: Draw(device, text, window, sourceRect, destRect)
// (false: not drawn, GDI draws it after the present), BeforeReset(device)
// and Released(device, count) (true when the references left were the
// frame text's own, now given back).
#pragma once

#include <windows.h>

#include <cstddef>

#include "hook_library.h"
#include "hook_registry.h"

template <typename Object, typename Device, typename DeviceType, typename PresentParameters, size_t kCreateDeviceSlot,
          size_t kPresentSlot, PresentWindows::Lookup kDeviceWindow, typename FrameText>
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

 private:
  static constexpr HRESULT kOk = S_OK;  // D3D_OK in both APIs

  static HRESULT WINAPI HookedPresent(Device* self, const RECT* sourceRect, const RECT* destRect,
                                      HWND destWindowOverride, const RGNDATA* dirtyRegion) {
    const OverlayText text = TextForFrame();
    const HWND window = presentWindows.Find(self, destWindowOverride, kDeviceWindow);
    const bool drawn = text.count > 0 && FrameText::Draw(self, text, window, sourceRect, destRect);
    const HRESULT result = present.Real()(self, sourceRect, destRect, destWindowOverride, dirtyRegion);
    if (drawn) FrameText::Presented(self);
    // Whatever Present returned, a lost device included.
    PresentedFrame(window, drawn);
    return result;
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
    if (result == kOk && returnedDevice && *returnedDevice && presentationParameters) {
      FrameText::Parameters(*returnedDevice, presentationParameters->SwapEffect);
      // A new device may sit where a released one, presenting elsewhere, was.
      const HWND deviceWindow = presentationParameters->hDeviceWindow;
      presentWindows.Remember(*returnedDevice, deviceWindow ? deviceWindow : focusWindow);
    }
    if (result == kOk && returnedDevice && *returnedDevice && !present.placed()) {
      // Attaching to the function behind the slot catches every device that
      // shares it, across Reset too; the method table itself is never written.
      // Reset and Release first: the frame text's resources are made only
      // where they can be let go.
      const bool releaseHooked =
          Place(release, SlotFunction<void*>(*returnedDevice, FrameText::kReleaseSlot), &HookedRelease, "Release");
      const bool resetHooked =
          Place(reset, SlotFunction<void*>(*returnedDevice, FrameText::kResetSlot), &HookedReset, "Reset");
      FrameText::Allow(releaseHooked && resetHooked);
      Place(present, SlotFunction<void*>(*returnedDevice, kPresentSlot), &HookedPresent, "Present");
    }
    return result;
  }

  static Object* WINAPI HookedCreate(UINT sdkVersion) {
    Object* const result = create.Real()(sdkVersion);
    if (result && !createDevice.placed()) {
      Place(createDevice, SlotFunction<void*>(result, kCreateDeviceSlot), &HookedCreateDevice, "CreateDevice");
    }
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
