#include "vk_game.h"

#include <algorithm>

namespace {

constexpr uint64_t kWaitNs = 5ull * 1000 * 1000 * 1000;

template <typename T>
T Info(VkStructureType type) {
  T info{};
  info.sType = type;
  return info;
}

bool IsGreen(uint32_t pixel) {
  const uint32_t a = pixel & 0xff, g = pixel >> 8 & 0xff, c = pixel >> 16 & 0xff;
  return g > 200 && a < 80 && c < 80;
}

bool IsClear(uint32_t pixel) {
  const uint32_t a = pixel & 0xff, g = pixel >> 8 & 0xff, c = pixel >> 16 & 0xff;
  return g == kClearGreen && ((a == kClearBlue && c == kClearRed) || (a == kClearRed && c == kClearBlue));
}

void Barrier(PFN_vkCmdPipelineBarrier barrier, VkCommandBuffer commands, VkImage image, VkImageLayout from,
             VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
  auto info = Info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  info.srcQueueFamilyIndex = info.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  info.image = image;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  info.oldLayout = from;
  info.newLayout = to;
  info.srcAccessMask = srcAccess;
  info.dstAccessMask = dstAccess;
  barrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr,
          1, &info);
}

}  // namespace

VkGame::VkGame() {
  module_ = LoadLibraryW(L"vulkan-1.dll");
  if (!module_) return;
  const auto getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
      reinterpret_cast<void*>(GetProcAddress(module_, "vkGetInstanceProcAddr")));
  if (!getInstanceProcAddr) return;
  const auto createInstance =
      reinterpret_cast<PFN_vkCreateInstance>(getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
  if (!createInstance) return;
  const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
  auto application = Info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  application.apiVersion = VK_API_VERSION_1_0;
  auto instanceInfo = Info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  instanceInfo.pApplicationInfo = &application;
  instanceInfo.enabledExtensionCount = 2;
  instanceInfo.ppEnabledExtensionNames = extensions;
  if (createInstance(&instanceInfo, nullptr, &instance_) != VK_SUCCESS) {
    instance_ = VK_NULL_HANDLE;
    return;
  }
  bool loaded = true;
#define PACEMARK_TEST_VK_LOAD(name)                                                     \
  name##_ = reinterpret_cast<PFN_vk##name>(getInstanceProcAddr(instance_, "vk" #name)); \
  loaded = loaded && name##_;
  PACEMARK_TEST_VK_FUNCTIONS(PACEMARK_TEST_VK_LOAD)
#undef PACEMARK_TEST_VK_LOAD
  if (!loaded) return;

  uint32_t count = 1;
  if (EnumeratePhysicalDevices_(instance_, &count, &physical_) < 0 || count == 0) return;
  uint32_t families = 0;
  GetPhysicalDeviceQueueFamilyProperties_(physical_, &families, nullptr);
  std::vector<VkQueueFamilyProperties> properties(families);
  GetPhysicalDeviceQueueFamilyProperties_(physical_, &families, properties.data());
  family_ = families;
  for (uint32_t i = 0; i < families && family_ == families; ++i) {
    if (properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) family_ = i;
  }
  if (family_ == families) return;
  GetPhysicalDeviceMemoryProperties_(physical_, &memory_);

  const float priority = 1;
  auto queueInfo = Info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queueInfo.queueFamilyIndex = family_;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  const char* deviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  auto deviceInfo = Info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = 1;
  deviceInfo.ppEnabledExtensionNames = deviceExtensions;
  VkDevice device = VK_NULL_HANDLE;
  if (CreateDevice_(physical_, &deviceInfo, nullptr, &device) != VK_SUCCESS) return;
  GetDeviceQueue_(device, family_, 0, &queue_);
  auto poolInfo = Info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = family_;
  auto commandInfo = Info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  commandInfo.commandBufferCount = 1;
  auto fenceInfo = Info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (CreateCommandPool_(device, &poolInfo, nullptr, &pool_) != VK_SUCCESS ||
      (commandInfo.commandPool = pool_, AllocateCommandBuffers_(device, &commandInfo, &commands_)) != VK_SUCCESS ||
      CreateFence_(device, &fenceInfo, nullptr, &fence_) != VK_SUCCESS) {
    DestroyDevice_(device, nullptr);
    return;
  }
  device_ = device;
}

VkGame::~VkGame() {
  if (device_) {
    DeviceWaitIdle_(device_);
    for (Chain& chain : chains_) Release(chain);
    DestroyFence_(device_, fence_, nullptr);
    DestroyCommandPool_(device_, pool_, nullptr);
    DestroyDevice_(device_, nullptr);
  }
  if (instance_) DestroyInstance_(instance_, nullptr);
  if (module_) FreeLibrary(module_);
}

void VkGame::Release(Chain& chain) {
  for (VkSemaphore semaphore : chain.cleared) DestroySemaphore_(device_, semaphore, nullptr);
  if (chain.swapchain) DestroySwapchainKHR_(device_, chain.swapchain, nullptr);
  if (chain.surface) DestroySurfaceKHR_(instance_, chain.surface, nullptr);
  chain = {};
}

void VkGame::DestroyChain(int index) {
  DeviceWaitIdle_(device_);
  Release(chains_[index]);
}

bool VkGame::MakeChain(int index, HWND window, uint32_t width, uint32_t height, bool drawable, bool replace) {
  Chain& chain = chains_[index];
  DeviceWaitIdle_(device_);
  VkSwapchainKHR old = VK_NULL_HANDLE;
  if (replace && chain.window == window) {
    old = chain.swapchain;
    chain.swapchain = VK_NULL_HANDLE;
    for (VkSemaphore semaphore : chain.cleared) DestroySemaphore_(device_, semaphore, nullptr);
    chain.cleared.clear();
  } else {
    Release(chain);
  }
  chain.window = window;
  if (!chain.surface) {
    auto surfaceInfo = Info<VkWin32SurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR);
    surfaceInfo.hinstance = GetModuleHandleW(nullptr);
    surfaceInfo.hwnd = window;
    if (CreateWin32SurfaceKHR_(instance_, &surfaceInfo, nullptr, &chain.surface) != VK_SUCCESS) return false;
  }
  VkBool32 supported = VK_FALSE;
  if (GetPhysicalDeviceSurfaceSupportKHR_(physical_, family_, chain.surface, &supported) != VK_SUCCESS || !supported) {
    return false;
  }
  VkSurfaceCapabilitiesKHR caps;
  if (GetPhysicalDeviceSurfaceCapabilitiesKHR_(physical_, chain.surface, &caps) != VK_SUCCESS) return false;
  uint32_t count = 0;
  GetPhysicalDeviceSurfaceFormatsKHR_(physical_, chain.surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  GetPhysicalDeviceSurfaceFormatsKHR_(physical_, chain.surface, &count, formats.data());
  if (formats.empty()) return false;
  VkSurfaceFormatKHR format = formats[0];
  for (const VkSurfaceFormatKHR& f : formats) {
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM) format = f;
  }
  count = 0;
  GetPhysicalDeviceSurfacePresentModesKHR_(physical_, chain.surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  GetPhysicalDeviceSurfacePresentModesKHR_(physical_, chain.surface, &count, modes.data());
  // Not waiting for a vertical blank the virtual screen does not have.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end()) {
    mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
  }

  auto info = Info<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = chain.surface;
  info.minImageCount =
      caps.maxImageCount ? std::min(caps.minImageCount + 1, caps.maxImageCount) : caps.minImageCount + 1;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = {width, height};
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                    (drawable ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : 0);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  const VkResult made = CreateSwapchainKHR_(device_, &info, nullptr, &chain.swapchain);
  if (old) DestroySwapchainKHR_(device_, old, nullptr);
  if (made != VK_SUCCESS) {
    chain.swapchain = VK_NULL_HANDLE;
    return false;
  }
  chain.extent = info.imageExtent;
  count = 0;
  GetSwapchainImagesKHR_(device_, chain.swapchain, &count, nullptr);
  chain.images.resize(count);
  GetSwapchainImagesKHR_(device_, chain.swapchain, &count, chain.images.data());
  chain.cleared.resize(count);
  for (VkSemaphore& semaphore : chain.cleared) {
    auto semaphoreInfo = Info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (CreateSemaphore_(device_, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) return false;
  }
  return count > 0;
}

bool VkGame::Submit(VkCommandBuffer commands, const VkSemaphore* signal) {
  if (EndCommandBuffer_(commands) != VK_SUCCESS) return false;
  auto submit = Info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  submit.signalSemaphoreCount = signal ? 1 : 0;
  submit.pSignalSemaphores = signal;
  return ResetFences_(device_, 1, &fence_) == VK_SUCCESS && QueueSubmit_(queue_, 1, &submit, fence_) == VK_SUCCESS &&
         WaitForFences_(device_, 1, &fence_, VK_TRUE, kWaitNs) == VK_SUCCESS;
}

bool VkGame::Frame(const std::vector<int>& indices) {
  std::vector<VkSwapchainKHR> swapchains;
  std::vector<uint32_t> images;
  std::vector<VkSemaphore> waits;
  for (int index : indices) {
    Chain& chain = chains_[index];
    if (!chain.swapchain) return false;
    if (ResetFences_(device_, 1, &fence_) != VK_SUCCESS ||
        AcquireNextImageKHR_(device_, chain.swapchain, kWaitNs, VK_NULL_HANDLE, fence_, &chain.image) < 0 ||
        WaitForFences_(device_, 1, &fence_, VK_TRUE, kWaitNs) != VK_SUCCESS) {
      return false;
    }
    auto begin = Info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    if (BeginCommandBuffer_(commands_, &begin) != VK_SUCCESS) return false;
    const VkImage image = chain.images[chain.image];
    Barrier(CmdPipelineBarrier_, commands_, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT);
    VkClearColorValue colour{};
    colour.float32[0] = kClearRed / 255.0f;
    colour.float32[1] = kClearGreen / 255.0f;
    colour.float32[2] = kClearBlue / 255.0f;
    colour.float32[3] = 1;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    CmdClearColorImage_(commands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    Barrier(CmdPipelineBarrier_, commands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    if (!Submit(commands_, &chain.cleared[chain.image])) return false;
    swapchains.push_back(chain.swapchain);
    images.push_back(chain.image);
    waits.push_back(chain.cleared[chain.image]);
  }
  auto present = Info<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  present.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
  present.pWaitSemaphores = waits.data();
  present.swapchainCount = static_cast<uint32_t>(swapchains.size());
  present.pSwapchains = swapchains.data();
  present.pImageIndices = images.data();
  // Suboptimal (a swap chain not the window's size) is presented all the same.
  if (QueuePresentKHR_(queue_, &present) < 0 || QueueWaitIdle_(queue_) != VK_SUCCESS) return false;
  for (int index : indices) {
    if (!ReadBack(chains_[index], &shown[index])) return false;
  }
  return true;
}

// The image as the present left it: once the queue is idle nothing writes it
// until it is acquired again.
bool VkGame::ReadBack(Chain& chain, VkPicture* picture) {
  const VkDeviceSize bytes = VkDeviceSize{chain.extent.width} * chain.extent.height * 4;
  auto bufferInfo = Info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  bufferInfo.size = bytes;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (CreateBuffer_(device_, &bufferInfo, nullptr, &buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  GetBufferMemoryRequirements_(device_, buffer, &needs);
  auto allocate = Info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = memory_.memoryTypeCount;
  const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  for (uint32_t i = 0; i < memory_.memoryTypeCount && allocate.memoryTypeIndex == memory_.memoryTypeCount; ++i) {
    if ((needs.memoryTypeBits & 1u << i) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) {
      allocate.memoryTypeIndex = i;
    }
  }
  VkDeviceMemory memory = VK_NULL_HANDLE;
  bool read = allocate.memoryTypeIndex < memory_.memoryTypeCount &&
              AllocateMemory_(device_, &allocate, nullptr, &memory) == VK_SUCCESS &&
              BindBufferMemory_(device_, buffer, memory, 0) == VK_SUCCESS;
  auto begin = Info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  read = read && BeginCommandBuffer_(commands_, &begin) == VK_SUCCESS;
  if (read) {
    const VkImage image = chain.images[chain.image];
    Barrier(CmdPipelineBarrier_, commands_, image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {chain.extent.width, chain.extent.height, 1};
    CmdCopyImageToBuffer_(commands_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    Barrier(CmdPipelineBarrier_, commands_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT, 0);
    read = Submit(commands_, nullptr);
  }
  void* mapped = nullptr;
  if (read && MapMemory_(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
    picture->width = chain.extent.width;
    picture->height = chain.extent.height;
    const uint32_t* pixels = static_cast<const uint32_t*>(mapped);
    picture->pixels.assign(pixels, pixels + picture->width * picture->height);
    UnmapMemory_(device_, memory);
  } else {
    read = false;
  }
  DestroyBuffer_(device_, buffer, nullptr);
  if (memory) FreeMemory_(device_, memory, nullptr);
  return read;
}

int PictureGreen(const VkPicture& picture, uint32_t width, uint32_t height) {
  int green = 0;
  for (uint32_t y = 0; y < picture.height && y < height; ++y) {
    for (uint32_t x = 0; x < picture.width && x < width; ++x) green += IsGreen(picture.At(x, y));
  }
  return green;
}

int ChangedOutside(const VkPicture& picture, uint32_t width, uint32_t height) {
  int changed = 0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) changed += !(x < width && y < height) && !IsClear(picture.At(x, y));
  }
  return changed;
}
