// A small Vulkan game in the test's own process: one device, swap chains on
// windows, frames cleared to one colour and presented (one swap chain or
// several in one call), and each presented image read back after the
// present. Every call goes through vulkan-1.dll's exports, which a hook
// library loaded into the process has hooked.
#pragma once

#include <windows.h>
// After windows.h: VK_USE_PLATFORM_WIN32_KHR needs its types.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

// The game's clear colour, as the image's bytes (B, G, R, A or R, G, B, A).
constexpr uint8_t kClearBlue = 90, kClearGreen = 25, kClearRed = 30;

struct VkPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // the image's bytes, rows top to bottom
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

class VkGame {
 public:
  static constexpr int kChains = 2;
  VkGame();
  ~VkGame();
  VkGame(const VkGame&) = delete;
  VkGame& operator=(const VkGame&) = delete;
  bool ok() const { return device_ != VK_NULL_HANDLE; }

  // A swap chain of chain on window at width x height, in place of the one it
  // had (retired through oldSwapchain when replace, else destroyed first).
  // drawable: colour-attachment use, which the frame text needs.
  bool MakeChain(int chain, HWND window, uint32_t width, uint32_t height, bool drawable = true, bool replace = false);
  void DestroyChain(int chain);
  // One frame: each of chains cleared, then all presented in one call; the
  // presented images read back into shown[chain].
  bool Frame(const std::vector<int>& chains);
  VkPicture shown[kChains];

 private:
  struct Chain {
    HWND window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D extent{};
    std::vector<VkImage> images;
    std::vector<VkSemaphore> cleared;  // per image: the present waits on it
    uint32_t image = 0;
  };
  bool Submit(VkCommandBuffer commands, const VkSemaphore* signal);
  bool ReadBack(Chain& chain, VkPicture* picture);
  void Release(Chain& chain);

  HMODULE module_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  Chain chains_[kChains];

#define PACEMARK_TEST_VK_FUNCTIONS(X)                                                                               \
  X(DestroyInstance)                                                                                                \
  X(EnumeratePhysicalDevices) X(GetPhysicalDeviceQueueFamilyProperties) X(GetPhysicalDeviceMemoryProperties)        \
      X(GetPhysicalDeviceSurfaceSupportKHR) X(GetPhysicalDeviceSurfaceCapabilitiesKHR)                              \
          X(GetPhysicalDeviceSurfaceFormatsKHR) X(GetPhysicalDeviceSurfacePresentModesKHR) X(CreateWin32SurfaceKHR) \
              X(DestroySurfaceKHR) X(CreateDevice) X(DestroyDevice) X(GetDeviceQueue) X(DeviceWaitIdle)             \
                  X(QueueWaitIdle) X(CreateSwapchainKHR) X(DestroySwapchainKHR) X(GetSwapchainImagesKHR)            \
                      X(AcquireNextImageKHR) X(QueuePresentKHR) X(CreateCommandPool) X(DestroyCommandPool)          \
                          X(AllocateCommandBuffers) X(BeginCommandBuffer) X(EndCommandBuffer) X(CmdPipelineBarrier) \
                              X(CmdClearColorImage) X(CmdCopyImageToBuffer) X(QueueSubmit) X(CreateFence)           \
                                  X(DestroyFence) X(WaitForFences) X(ResetFences) X(CreateSemaphore)                \
                                      X(DestroySemaphore) X(CreateBuffer) X(DestroyBuffer)                          \
                                          X(GetBufferMemoryRequirements) X(AllocateMemory) X(FreeMemory)            \
                                              X(BindBufferMemory) X(MapMemory) X(UnmapMemory)
#define PACEMARK_TEST_VK_MEMBER(name) PFN_vk##name name##_ = nullptr;
  PACEMARK_TEST_VK_FUNCTIONS(PACEMARK_TEST_VK_MEMBER)
#undef PACEMARK_TEST_VK_MEMBER
};

// Green pixels (the counter's colour) in picture's region x < width, y < height.
int PictureGreen(const VkPicture& picture, uint32_t width, uint32_t height);
// Pixels outside that region that are not the clear colour.
int ChangedOutside(const VkPicture& picture, uint32_t width, uint32_t height);
