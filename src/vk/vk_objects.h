// What the Vulkan hook library knows of the game's objects, one record per
// device, queue, surface and swap chain, under one lock: what Vulkan cannot
// be asked afterwards (a device's physical device and queue families, a
// queue's family, a surface's and so a swap chain's window, a swap chain's
// format and size) and what the frame text made for each (vk_frame_text).
#pragma once

#include <windows.h>
// After windows.h: VK_USE_PLATFORM_WIN32_KHR needs its types.
#include <vulkan/vulkan.h>

#include <cstdint>

#include "frame_text.h"

namespace vk_objects {

// The device functions we call, from the device's own lookup.
#define PACEMARK_VK_DEVICE_FUNCTIONS(X)                                                                              \
  X(DeviceWaitIdle)                                                                                                  \
  X(QueueSubmit) X(GetSwapchainImagesKHR) X(CreateImageView) X(DestroyImageView) X(CreateRenderPass)                 \
      X(DestroyRenderPass) X(CreateFramebuffer) X(DestroyFramebuffer) X(CreateShaderModule) X(DestroyShaderModule)   \
          X(CreatePipelineLayout) X(DestroyPipelineLayout) X(CreateGraphicsPipelines) X(DestroyPipeline)             \
              X(CreateDescriptorSetLayout) X(DestroyDescriptorSetLayout) X(CreateDescriptorPool)                     \
                  X(DestroyDescriptorPool) X(AllocateDescriptorSets) X(UpdateDescriptorSets) X(CreateSampler)        \
                      X(DestroySampler) X(CreateImage) X(DestroyImage) X(GetImageMemoryRequirements)                 \
                          X(BindImageMemory) X(CreateBuffer) X(DestroyBuffer) X(GetBufferMemoryRequirements)         \
                              X(BindBufferMemory) X(AllocateMemory) X(FreeMemory) X(MapMemory) X(CreateCommandPool)  \
                                  X(DestroyCommandPool) X(AllocateCommandBuffers) X(FreeCommandBuffers)              \
                                      X(BeginCommandBuffer) X(EndCommandBuffer) X(ResetCommandBuffer)                \
                                          X(CmdCopyBufferToImage) X(CmdPipelineBarrier) X(CmdBeginRenderPass)        \
                                              X(CmdEndRenderPass) X(CmdBindPipeline) X(CmdBindDescriptorSets)        \
                                                  X(CmdBindVertexBuffers) X(CmdPushConstants) X(CmdDraw)             \
                                                      X(CreateFence) X(DestroyFence) X(WaitForFences) X(ResetFences) \
                                                          X(CreateSemaphore) X(DestroySemaphore)

struct DeviceFunctions {
#define PACEMARK_VK_MEMBER(name) PFN_vk##name name;
  PACEMARK_VK_DEVICE_FUNCTIONS(PACEMARK_VK_MEMBER)
#undef PACEMARK_VK_MEMBER
};

constexpr int kMaxFamilies = 16;
constexpr int kMaxImages = 8;
constexpr int kVerticesPerImage = kMaxTextCorners;
using Vertex = TextCorner;
constexpr VkDeviceSize kVertexBytesPerImage = sizeof(Vertex) * kVerticesPerImage;
// Per device: what every swap chain of it shares. Made at its first draw.
struct Device {
  VkDevice device;  // null: free
  VkPhysicalDevice physical;
  uint32_t familyFlags[kMaxFamilies];  // the queue families it was made with (0: none)
  int familiesMade;                    // how many it was made with
  uint32_t onlyFamily;                 // the family when familiesMade is 1
  bool tried, ready, failed;
  bool atlasUploaded;
  uint32_t poolFamily;
  DeviceFunctions fn;
  VkPhysicalDeviceMemoryProperties memory;
  VkCommandPool pool;
  VkImage atlas;
  VkDeviceMemory atlasMemory;
  VkImageView atlasView;
  VkBuffer staging;
  VkDeviceMemory stagingMemory;
  VkSampler sampler;
  VkDescriptorSetLayout setLayout;
  VkDescriptorPool descriptorPool;
  VkDescriptorSet set;
  VkPipelineLayout pipelineLayout;
  VkShaderModule vertex, fragment;
  int atlasWidth, atlasHeight;
};

// Per swap chain: the images' targets and what each image's last draw used.
struct Swapchain {
  VkSwapchainKHR swapchain;  // null: free
  VkDevice device;
  VkFormat format;
  VkExtent2D extent;
  bool drawable;  // made with colour-attachment use, one layer
  bool tried, ready;
  uint32_t imageCount;
  VkImage images[kMaxImages];
  VkImageView views[kMaxImages];
  VkFramebuffer framebuffers[kMaxImages];
  VkCommandBuffer commands[kMaxImages];
  VkFence fences[kMaxImages];
  bool pending[kMaxImages];  // the fence will be signalled by a submit
  VkSemaphore drawn[kMaxImages];
  VkRenderPass renderPass;
  VkPipeline pipeline;
  VkBuffer vertices;
  VkDeviceMemory vertexMemory;
  Vertex* mapped;
  HWND window;  // its surface's window (null: not known)
};

struct Queue {
  VkQueue queue;
  VkDevice device;
  uint32_t family;
};

constexpr int kMaxDevices = 8, kMaxSwapchains = 16, kMaxQueues = 32, kMaxSurfaces = 16;

// The one lock over every record: presents on several threads share the
// devices' command pools, and a swap chain's window is read at its present.
class Locked {
 public:
  Locked();
  ~Locked();
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// With the lock held. Null when not recorded.
Device* FindDevice(VkDevice device);
Swapchain* FindSwapchain(VkSwapchainKHR swapchain);
// The free record for swapchain, or its own; when every one is taken, the
// oldest in turn, which the caller lets go of first.
Swapchain* SwapchainRecord(VkSwapchainKHR swapchain);
// The window surface was made for (null: not known).
HWND SurfaceWindow(VkSurfaceKHR surface);
// The family of queue on d, from its fetch; else d's only family (known
// then, unknown when it has several).
uint32_t FamilyOf(const Device& d, VkQueue queue, bool* known);
// The swap chains' records, kMaxSwapchains of them, for a walk over them.
Swapchain* Swapchains();
// Drops the records of device's queues and swap chains and of device itself
// (whose resources the caller let go of).
void ForgetDevice(Device& d);

// vulkan-1's export name (which dispatches on its handle itself); null when absent.
template <typename Fn>
Fn InstanceFunction(const char* name) {
  const HMODULE module = GetModuleHandleW(L"vulkan-1.dll");
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// What the hooks record, each taking the lock.
void DeviceCreated(VkPhysicalDevice physical, const VkDeviceCreateInfo* info, VkDevice device);
void QueueFetched(VkDevice device, uint32_t family, VkQueue queue);
void SurfaceCreated(VkSurfaceKHR surface, HWND window);
void SurfaceDestroyed(VkSurfaceKHR surface);

}  // namespace vk_objects
