// The layer below: Vulkan presented from a thread of the wrapper's own, as
// translation wrappers present. The game's present hands the frame over and
// waits for it, so the two presents are one frame but on two threads. The
// layer's window is a small one of its own; the image is presented as
// acquired (nothing is drawn into it).
#include <windows.h>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>

#include "wrapper_layer.h"

namespace {

constexpr DWORD kFrameTimeoutMs = 2000;

HANDLE frameAsked = nullptr;
HANDLE frameDone = nullptr;
volatile LONG ready = 0;      // the thread made its swap chain
volatile LONG presented = 0;  // the last frame's present succeeded

template <typename Structure>
Structure Zeroed(VkStructureType type) {
  Structure info{};
  info.sType = type;
  return info;
}

struct Layer {
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFence acquired = VK_NULL_HANDLE;
  PFN_vkAcquireNextImageKHR acquire = nullptr;
  PFN_vkWaitForFences waitForFences = nullptr;
  PFN_vkResetFences resetFences = nullptr;
  PFN_vkQueuePresentKHR queuePresent = nullptr;

  template <typename Fn>
  Fn Instance(const char* name) {
    return reinterpret_cast<Fn>(getInstanceProcAddr(instance, name));
  }
  template <typename Fn>
  Fn Device(const char* name) {
    return reinterpret_cast<Fn>(getDeviceProcAddr(device, name));
  }

  bool Make() {
    const HMODULE module = LoadLibraryW(L"vulkan-1.dll");
    getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        reinterpret_cast<void*>(GetProcAddress(module, "vkGetInstanceProcAddr")));
    if (!getInstanceProcAddr) return false;
    const auto createInstance = Instance<PFN_vkCreateInstance>("vkCreateInstance");
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
    auto instanceInfo = Zeroed<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.enabledExtensionCount = 2;
    instanceInfo.ppEnabledExtensionNames = extensions;
    if (!createInstance || createInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) return false;

    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"layer", WS_POPUP | WS_VISIBLE,
                                        0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    auto surfaceInfo = Zeroed<VkWin32SurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR);
    surfaceInfo.hinstance = GetModuleHandleW(nullptr);
    surfaceInfo.hwnd = window;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (Instance<PFN_vkCreateWin32SurfaceKHR>("vkCreateWin32SurfaceKHR")(instance, &surfaceInfo, nullptr, &surface) !=
        VK_SUCCESS) {
      return false;
    }

    uint32_t count = 1;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    if (Instance<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices")(instance, &count, &physical) < 0 ||
        !count) {
      return false;
    }
    VkQueueFamilyProperties families[16];
    uint32_t familyCount = 16;
    Instance<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties")(
        physical, &familyCount, families);
    const auto supports = Instance<PFN_vkGetPhysicalDeviceSurfaceSupportKHR>("vkGetPhysicalDeviceSurfaceSupportKHR");
    uint32_t family = UINT32_MAX;
    for (uint32_t i = 0; i < familyCount && family == UINT32_MAX; ++i) {
      VkBool32 supported = VK_FALSE;
      if (supports(physical, i, surface, &supported) == VK_SUCCESS && supported) family = i;
    }
    if (family == UINT32_MAX) return false;

    const float priority = 1.0f;
    auto queueInfo = Zeroed<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    auto deviceInfo = Zeroed<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = &swapchainExtension;
    if (Instance<PFN_vkCreateDevice>("vkCreateDevice")(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
      return false;
    }
    getDeviceProcAddr = Instance<PFN_vkGetDeviceProcAddr>("vkGetDeviceProcAddr");
    if (!getDeviceProcAddr) return false;
    Device<PFN_vkGetDeviceQueue>("vkGetDeviceQueue")(device, family, 0, &queue);

    VkSurfaceCapabilitiesKHR caps{};
    Instance<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>("vkGetPhysicalDeviceSurfaceCapabilitiesKHR")(
        physical, surface, &caps);
    VkSurfaceFormatKHR format{};
    uint32_t formatCount = 1;
    if (Instance<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR>("vkGetPhysicalDeviceSurfaceFormatsKHR")(
            physical, surface, &formatCount, &format) < 0 ||
        !formatCount) {
      return false;
    }
    auto chainInfo = Zeroed<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    chainInfo.surface = surface;
    chainInfo.minImageCount = caps.minImageCount + 1;
    if (caps.maxImageCount && chainInfo.minImageCount > caps.maxImageCount)
      chainInfo.minImageCount = caps.maxImageCount;
    chainInfo.imageFormat = format.format;
    chainInfo.imageColorSpace = format.colorSpace;
    chainInfo.imageExtent = caps.currentExtent.width == UINT32_MAX ? VkExtent2D{64, 64} : caps.currentExtent;
    chainInfo.imageArrayLayers = 1;
    chainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    chainInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    chainInfo.preTransform = caps.currentTransform;
    chainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    chainInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    chainInfo.clipped = VK_TRUE;
    if (Device<PFN_vkCreateSwapchainKHR>("vkCreateSwapchainKHR")(device, &chainInfo, nullptr, &swapchain) !=
        VK_SUCCESS) {
      return false;
    }
    auto fenceInfo = Zeroed<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (Device<PFN_vkCreateFence>("vkCreateFence")(device, &fenceInfo, nullptr, &acquired) != VK_SUCCESS) return false;
    acquire = Device<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    waitForFences = Device<PFN_vkWaitForFences>("vkWaitForFences");
    resetFences = Device<PFN_vkResetFences>("vkResetFences");
    queuePresent = Device<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
    return acquire && waitForFences && resetFences && queuePresent;
  }

  bool Present() {
    uint32_t image = 0;
    const VkResult got = acquire(device, swapchain, UINT64_MAX, VK_NULL_HANDLE, acquired, &image);
    if (got != VK_SUCCESS && got != VK_SUBOPTIMAL_KHR) return false;
    waitForFences(device, 1, &acquired, VK_TRUE, UINT64_MAX);
    resetFences(device, 1, &acquired);
    auto info = Zeroed<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &image;
    const VkResult result = queuePresent(queue, &info);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
  }
};

DWORD WINAPI LayerThread(void*) {
  Layer layer;
  InterlockedExchange(&ready, layer.Make() ? 1 : 0);
  SetEvent(frameDone);
  if (!ready) return 0;
  for (;;) {
    WaitForSingleObject(frameAsked, INFINITE);
    InterlockedExchange(&presented, layer.Present() ? 1 : 0);
    SetEvent(frameDone);
  }
}

}  // namespace

void MakeLayer() {
  frameAsked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  frameDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE thread = CreateThread(nullptr, 0, LayerThread, nullptr, 0, nullptr);
  if (!thread) return;
  CloseHandle(thread);
  WaitForSingleObject(frameDone, kFrameTimeoutMs * 5);
}

bool PresentLayer() {
  if (!ready) return false;
  SetEvent(frameAsked);
  return WaitForSingleObject(frameDone, kFrameTimeoutMs) == WAIT_OBJECT_0 && presented;
}
