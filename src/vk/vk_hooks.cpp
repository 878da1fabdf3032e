// Every vkQueuePresentKHR of the process, paced once per call however the
// game reached it: vulkan-1.dll's export, or a pointer that
// vkGetInstanceProcAddr or vkGetDeviceProcAddr gave. A call that presents
// several swap chains is one frame; the window is the first swap chain's.
//
// Under wine all three ways give one address (vulkan-1 forwards to
// winevulkan, whose lookups return its own exports), so the inline hook on
// the export sees every call and the lookups hand back what they found. On
// Windows the loader's vkGetDeviceProcAddr gives the driver's (or a
// layer's) function for that device, which no export hook sees: the
// lookups then hand out a wrapper of ours and remember the real function
// under the device's dispatch key, which the device's queues share.
//
// Vulkan cannot tell a swap chain's window, so the creation of Win32
// surfaces and of swap chains is intercepted the same ways and remembered.
#include <windows.h>
// After windows.h: VK_USE_PLATFORM_WIN32_KHR needs its types.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>

#include "api_hooks.h"
#include "hook_library.h"
#include "hook_registry.h"
#include "present_nesting.h"
#include "vk_frame_text.h"
#include "vk_objects.h"

namespace {

constexpr wchar_t kVulkanModule[] = L"vulkan-1.dll";

// The loader's dispatch key of a dispatchable handle (instance, device,
// queue): the object's first pointer, which the loader points at the
// dispatch table of the handle's device (or instance). A device and its
// queues share it; layers key their own per-device state by it too.
const void* DispatchKey(const void* handle) { return handle ? *static_cast<const void* const*>(handle) : nullptr; }

// One intercepted Vulkan function: the inline hook on vulkan-1's export, and
// the real functions the lookups gave in its place, with what they serve.
struct Intercept {
  static constexpr int kReals = 8;
  struct Real {
    const void* key;  // the device's dispatch key; null: any handle (a loader trampoline)
    void* function;
  };
  const char* name;
  void* wrapper;  // what a lookup hands out instead of a function that is not the export
  StageRecord exported;
  Real reals[kReals];
  int next;  // the entry a new key replaces once all are taken
};

// Per process, not shared. One lock over the intercepts' tables (the
// objects' records have theirs, vk_objects.h).
SRWLOCK tablesLock = SRWLOCK_INIT;

struct SharedLock {
  SharedLock() { AcquireSRWLockShared(&tablesLock); }
  ~SharedLock() { ReleaseSRWLockShared(&tablesLock); }
};
struct ExclusiveLock {
  ExclusiveLock() { AcquireSRWLockExclusive(&tablesLock); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&tablesLock); }
};

// The function to call for handle through a wrapper: the one its device's
// lookup gave, else one the instance lookup gave (the loader's trampolines
// dispatch on the handle themselves), else the export.
void* RealFor(Intercept& intercept, const void* handle) {
  const void* const key = DispatchKey(handle);
  void* any = nullptr;
  {
    const SharedLock lock;
    for (const Intercept::Real& real : intercept.reals) {
      if (!real.function) continue;
      if (real.key == key) return real.function;
      if (!real.key) any = real.function;
    }
  }
  return any ? any : intercept.exported.real;
}

void RememberReal(Intercept& intercept, const void* key, void* function) {
  const ExclusiveLock lock;
  Intercept::Real* slot = nullptr;
  for (Intercept::Real& real : intercept.reals) {
    if (real.function && real.key == key) slot = &real;
    if (!slot && !real.function) slot = &real;
  }
  if (!slot) {
    slot = &intercept.reals[intercept.next];
    intercept.next = (intercept.next + 1) % Intercept::kReals;
  }
  *slot = {key, function};
}

// Where a hook's call goes on: the export's continuation (the inline hook)
// or the real function a lookup gave for the handle (the wrapper).
enum class Via { kExport, kLookup };

template <typename Fn>
Fn Next(Via via, Intercept& intercept, const void* handle) {
  return reinterpret_cast<Fn>(via == Via::kExport ? intercept.exported.real : RealFor(intercept, handle));
}

// presentWindows' lookup for a swap chain's record (the target it is given).
HWND RecordWindow(void* target) {
  const vk_objects::Locked locked;
  return static_cast<const vk_objects::Swapchain*>(target)->window;
}

// The window of a present: the first swap chain's (none when it is not known).
HWND PresentedWindow(const VkPresentInfoKHR* info) {
  if (!info || info->swapchainCount == 0 || !info->pSwapchains) return nullptr;
  const void* record;
  {
    const vk_objects::Locked locked;
    record = vk_objects::FindSwapchain(info->pSwapchains[0]);
  }
  return record ? presentWindows.Find(const_cast<void*>(record), nullptr, RecordWindow) : nullptr;
}

extern Intercept queuePresent, createSwapchain, destroySwapchain, createSurface, destroySurface, getInstanceProcAddr,
    getDeviceProcAddr, createDevice, destroyDevice, getDeviceQueue;

// One frame per call, whatever it returned (out of date, suboptimal, lost):
// a game that loops on a failing present is held to the rate too.
template <Via via>
VkResult VKAPI_CALL QueuePresent(VkQueue queue, const VkPresentInfoKHR* info) {
  const PresentNesting nesting;
  const auto present = Next<PFN_vkQueuePresentKHR>(via, queuePresent, queue);
  if (!nesting.Outermost()) return present(queue, info);
  const HWND window = PresentedWindow(info);
  const CounterText text = TextForFrame();
  VkSemaphore drawnWait = VK_NULL_HANDLE;
  const bool drawn = text.count > 0 && vk_frame_text::Draw(queue, info, text, window, &drawnWait);
  VkResult result;
  if (drawnWait) {
    // Our submit waited on the game's semaphores: the present waits on ours.
    VkPresentInfoKHR ours = *info;
    ours.waitSemaphoreCount = 1;
    ours.pWaitSemaphores = &drawnWait;
    result = present(queue, &ours);
  } else {
    result = present(queue, info);
  }
  PresentedFrame(window, drawn);
  return result;
}

template <Via via>
VkResult VKAPI_CALL CreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                    const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
  const VkResult result =
      Next<PFN_vkCreateSwapchainKHR>(via, createSwapchain, device)(device, info, allocator, swapchain);
  if (result != VK_SUCCESS || !info || !swapchain) return result;
  HWND window = nullptr;
  const void* record = vk_frame_text::SwapchainCreated(device, info, *swapchain, &window);
  // The record may have served a swap chain of another window before.
  if (record) presentWindows.Remember(const_cast<void*>(record), window);
  return result;
}

template <Via via>
void VKAPI_CALL DestroySwapchain(VkDevice device, VkSwapchainKHR swapchain, const VkAllocationCallbacks* allocator) {
  vk_frame_text::SwapchainDestroying(device, swapchain);
  Next<PFN_vkDestroySwapchainKHR>(via, destroySwapchain, device)(device, swapchain, allocator);
}

template <Via via>
VkResult VKAPI_CALL CreateWin32Surface(VkInstance instance, const VkWin32SurfaceCreateInfoKHR* info,
                                       const VkAllocationCallbacks* allocator, VkSurfaceKHR* surface) {
  const VkResult result =
      Next<PFN_vkCreateWin32SurfaceKHR>(via, createSurface, instance)(instance, info, allocator, surface);
  if (result == VK_SUCCESS && info && surface) vk_objects::SurfaceCreated(*surface, info->hwnd);
  return result;
}

template <Via via>
void VKAPI_CALL DestroySurface(VkInstance instance, VkSurfaceKHR surface, const VkAllocationCallbacks* allocator) {
  vk_objects::SurfaceDestroyed(surface);
  Next<PFN_vkDestroySurfaceKHR>(via, destroySurface, instance)(instance, surface, allocator);
}

// The frame text needs each device's physical device and queue families,
// and each queue's family (vk_objects.h).
template <Via via>
VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                 const VkAllocationCallbacks* allocator, VkDevice* device) {
  const VkResult result = Next<PFN_vkCreateDevice>(via, createDevice, physical)(physical, info, allocator, device);
  if (result == VK_SUCCESS && device) vk_objects::DeviceCreated(physical, info, *device);
  return result;
}

template <Via via>
void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  vk_frame_text::DeviceDestroying(device);
  Next<PFN_vkDestroyDevice>(via, destroyDevice, device)(device, allocator);
}

template <Via via>
void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue) {
  Next<PFN_vkGetDeviceQueue>(via, getDeviceQueue, device)(device, family, index, queue);
  if (queue) vk_objects::QueueFetched(device, family, *queue);
}

Intercept* const kIntercepts[] = {&queuePresent,   &createSwapchain,     &destroySwapchain,  &createSurface,
                                  &destroySurface, &getInstanceProcAddr, &getDeviceProcAddr, &createDevice,
                                  &destroyDevice,  &getDeviceQueue};

// What a lookup hands back for name: ours in place of a function we
// intercept, unless the real one is the hooked export (whose inline hook
// sees every call) or already ours (a lookup called through our wrapper).
// key: the device whose lookup it was; null for the instance lookup.
PFN_vkVoidFunction Substitute(const char* name, const void* key, PFN_vkVoidFunction real) {
  if (!real || !name) return real;
  void* const function = reinterpret_cast<void*>(real);
  for (Intercept* intercept : kIntercepts) {
    if (std::strcmp(name, intercept->name) != 0) continue;
    if (function == intercept->exported.target || function == intercept->wrapper) return real;
    RememberReal(*intercept, key, function);
    return reinterpret_cast<PFN_vkVoidFunction>(intercept->wrapper);
  }
  return real;
}

template <Via via>
PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name) {
  return Substitute(name, nullptr, Next<PFN_vkGetInstanceProcAddr>(via, getInstanceProcAddr, instance)(instance, name));
}

template <Via via>
PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  return Substitute(name, DispatchKey(device),
                    Next<PFN_vkGetDeviceProcAddr>(via, getDeviceProcAddr, device)(device, name));
}

template <typename Fn>
void* Wrapper(Fn function) {
  return reinterpret_cast<void*>(function);
}

Intercept queuePresent{"vkQueuePresentKHR", Wrapper(&QueuePresent<Via::kLookup>), {}, {}, 0};
Intercept createSwapchain{"vkCreateSwapchainKHR", Wrapper(&CreateSwapchain<Via::kLookup>), {}, {}, 0};
Intercept destroySwapchain{"vkDestroySwapchainKHR", Wrapper(&DestroySwapchain<Via::kLookup>), {}, {}, 0};
Intercept createSurface{"vkCreateWin32SurfaceKHR", Wrapper(&CreateWin32Surface<Via::kLookup>), {}, {}, 0};
Intercept destroySurface{"vkDestroySurfaceKHR", Wrapper(&DestroySurface<Via::kLookup>), {}, {}, 0};
Intercept getInstanceProcAddr{"vkGetInstanceProcAddr", Wrapper(&GetInstanceProcAddr<Via::kLookup>), {}, {}, 0};
Intercept getDeviceProcAddr{"vkGetDeviceProcAddr", Wrapper(&GetDeviceProcAddr<Via::kLookup>), {}, {}, 0};
Intercept createDevice{"vkCreateDevice", Wrapper(&CreateDevice<Via::kLookup>), {}, {}, 0};
Intercept destroyDevice{"vkDestroyDevice", Wrapper(&DestroyDevice<Via::kLookup>), {}, {}, 0};
Intercept getDeviceQueue{"vkGetDeviceQueue", Wrapper(&GetDeviceQueue<Via::kLookup>), {}, {}, 0};

ExportHook ExportRow(Intercept& intercept, void* hook) {
  return {kVulkanModule, intercept.name, &intercept.exported, hook};
}

}  // namespace

// Nothing is created and no Vulkan call is made. Without the nesting guard a
// frame could be paced twice: nothing is hooked then.
void PlaceVkHooks() {
  if (!PresentNesting::Ready()) return;
  const ExportHook rows[] = {ExportRow(queuePresent, Wrapper(&QueuePresent<Via::kExport>)),
                             ExportRow(createSwapchain, Wrapper(&CreateSwapchain<Via::kExport>)),
                             ExportRow(destroySwapchain, Wrapper(&DestroySwapchain<Via::kExport>)),
                             ExportRow(createSurface, Wrapper(&CreateWin32Surface<Via::kExport>)),
                             ExportRow(destroySurface, Wrapper(&DestroySurface<Via::kExport>)),
                             ExportRow(getInstanceProcAddr, Wrapper(&GetInstanceProcAddr<Via::kExport>)),
                             ExportRow(getDeviceProcAddr, Wrapper(&GetDeviceProcAddr<Via::kExport>)),
                             ExportRow(createDevice, Wrapper(&CreateDevice<Via::kExport>)),
                             ExportRow(destroyDevice, Wrapper(&DestroyDevice<Via::kExport>)),
                             ExportRow(getDeviceQueue, Wrapper(&GetDeviceQueue<Via::kExport>))};
  PlaceExports(rows);
}
