// Vulkan, loaded at run time from vulkan-1.dll: one instance and device, a
// Win32 surface and swap chain per window. The scene is a cleared swap chain
// image and the box a copy from a small orange buffer, so that no shader is
// needed. A swap chain that is out of date (or a resized window) is made
// again from the old one; a re-creation destroys the device and makes it
// again with everything on it.
#include <windows.h>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer.h"

namespace {

constexpr int kResizedWidth = kClientWidth * 6 / 5;
constexpr int kResizedHeight = kClientHeight * 6 / 5;
constexpr uint64_t kNoTimeout = UINT64_MAX;

// A structure of type, zeroed but for its sType.
template <typename Structure>
Structure Zeroed(VkStructureType type) {
  Structure info{};
  info.sType = type;
  return info;
}

// A VkResult in the report's HRESULT field: failures are negative, as HRESULTs are.
HRESULT AsResult(VkResult result) { return static_cast<HRESULT>(result); }

// What one window presents with.
struct Target {
  HWND window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent = {kClientWidth, kClientHeight};
  std::vector<VkImage> images;
  std::vector<VkSemaphore> rendered;  // one per image: a present may still wait on the last one
  VkSemaphore acquired = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  uint32_t image = 0;  // acquired and drawn, not yet presented (joint present)
  bool drawn = false;
};

class VulkanRenderer : public Renderer {
 public:
  explicit VulkanRenderer(const DemoSettings& settings) : settings_(settings) {}

  ~VulkanRenderer() override {
    DestroyDevice();
    for (Target& target : targets_) {
      if (target.surface) destroySurface_(instance_, target.surface, nullptr);
    }
    if (instance_) destroyInstance_(instance_, nullptr);
    if (module_) FreeLibrary(module_);
  }

  bool Create(const HWND* windows, int count) override {
    count_ = count;
    for (int i = 0; i < count; ++i) targets_[i].window = windows[i];
    report_.createResult = AsResult(CreateInstance());
    if (FAILED(report_.createResult)) return false;
    for (int i = 0; i < count; ++i) {
      auto info = Zeroed<VkWin32SurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR);
      info.hinstance = GetModuleHandleW(nullptr);
      info.hwnd = windows[i];
      report_.createResult = AsResult(createSurface_(instance_, &info, nullptr, &targets_[i].surface));
      if (FAILED(report_.createResult)) return false;
    }
    if (settings_.failFirstDevice) report_.failedResult = AsResult(FailingCreateDevice());
    report_.createResult = AsResult(CreateDevice());
    return SUCCEEDED(report_.createResult);
  }

  bool DrawAndPresent(int index, double timeMs, int frame) override {
    Target& target = targets_[index];
    if (frame == settings_.recreateAtFrame) Recreate();
    if (frame == settings_.resizeAtFrame) Resize(target);
    if (!device_ || !target.swapchain) return false;
    if (!Draw(target, ComputeScene(timeMs, index, static_cast<int>(target.extent.width)))) return false;
    // Joint: the last window presents every window's image in one call.
    if (settings_.vkJointPresent && index < count_ - 1) return true;
    return Present(settings_.vkJointPresent ? 0 : index, settings_.vkJointPresent ? count_ : 1);
  }

 private:
  template <typename Function>
  bool Load(Function& out, const char* name, bool device) {
    const bool exported = settings_.vkPath == VkPath::kExport;
    PFN_vkVoidFunction function = nullptr;
    if (device && settings_.vkPath == VkPath::kDevice) function = getDeviceProcAddr_(device_, name);
    if (!function && !exported) function = getInstanceProcAddr_(instance_, name);
    if (!function) function = reinterpret_cast<PFN_vkVoidFunction>(FindExport<void*>(module_, name));
    out = reinterpret_cast<Function>(function);
    return out != nullptr;
  }

  // The present side as the chosen path reaches it; the rest by the usual lookups.
  bool LoadPresentFunctions() {
    return Load(createSwapchain_, "vkCreateSwapchainKHR", true) &&
           Load(destroySwapchain_, "vkDestroySwapchainKHR", true) &&
           Load(getSwapchainImages_, "vkGetSwapchainImagesKHR", true) &&
           Load(acquireNextImage_, "vkAcquireNextImageKHR", true) && Load(queuePresent_, "vkQueuePresentKHR", true);
  }

  VkResult CreateInstance() {
    module_ = LoadLibraryW(L"vulkan-1.dll");
    getInstanceProcAddr_ = FindExport<PFN_vkGetInstanceProcAddr>(module_, "vkGetInstanceProcAddr");
    if (!getInstanceProcAddr_) return VK_ERROR_INITIALIZATION_FAILED;
    auto createInstance =
        reinterpret_cast<PFN_vkCreateInstance>(getInstanceProcAddr_(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!createInstance) return VK_ERROR_INITIALIZATION_FAILED;
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
    auto application = Zeroed<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    application.pApplicationName = "Pacemark Demo Game";
    application.apiVersion = VK_API_VERSION_1_0;
    auto info = Zeroed<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = 2;
    info.ppEnabledExtensionNames = extensions;
    if (VkResult r = createInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
      instance_ = VK_NULL_HANDLE;
      return r;
    }
    const bool loaded =
        Load(destroyInstance_, "vkDestroyInstance", false) &&
        Load(enumeratePhysicalDevices_, "vkEnumeratePhysicalDevices", false) &&
        Load(getQueueFamilyProperties_, "vkGetPhysicalDeviceQueueFamilyProperties", false) &&
        Load(getMemoryProperties_, "vkGetPhysicalDeviceMemoryProperties", false) &&
        Load(getSurfaceSupport_, "vkGetPhysicalDeviceSurfaceSupportKHR", false) &&
        Load(getSurfaceCapabilities_, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", false) &&
        Load(getSurfaceFormats_, "vkGetPhysicalDeviceSurfaceFormatsKHR", false) &&
        Load(getPresentModes_, "vkGetPhysicalDeviceSurfacePresentModesKHR", false) &&
        Load(createSurface_, "vkCreateWin32SurfaceKHR", false) && Load(destroySurface_, "vkDestroySurfaceKHR", false) &&
        Load(createDevice_, "vkCreateDevice", false) && Load(getDeviceProcAddr_, "vkGetDeviceProcAddr", false);
    if (!loaded) return VK_ERROR_INITIALIZATION_FAILED;
    uint32_t count = 1;
    const VkResult r = enumeratePhysicalDevices_(instance_, &count, &physical_);
    if (r < 0) return r;
    return count ? VK_SUCCESS : VK_ERROR_INITIALIZATION_FAILED;
  }

  // A queue family that draws and presents to every window.
  bool FindQueueFamily() {
    uint32_t count = 0;
    getQueueFamilyProperties_(physical_, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    getQueueFamilyProperties_(physical_, &count, families.data());
    for (uint32_t family = 0; family < count; ++family) {
      bool all = (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
      for (int i = 0; i < count_ && all; ++i) {
        VkBool32 supported = VK_FALSE;
        all = getSurfaceSupport_(physical_, family, targets_[i].surface, &supported) == VK_SUCCESS && supported;
      }
      if (all) {
        family_ = family;
        return true;
      }
    }
    return false;
  }

  VkResult DeviceWith(const char* extension, VkDevice& device) {
    const float priority = 1.0f;
    auto queue = Zeroed<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    auto info = Zeroed<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    return createDevice_(physical_, &info, nullptr, &device);
  }

  // A device asked for an extension no driver has.
  VkResult FailingCreateDevice() {
    if (!FindQueueFamily()) return VK_ERROR_INITIALIZATION_FAILED;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult r = DeviceWith("VK_PACEMARK_no_such_extension", device);
    if (r == VK_SUCCESS) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(getDeviceProcAddr_(device, "vkDestroyDevice"));
      if (destroy) destroy(device, nullptr);
    }
    return r;
  }

  VkResult CreateDevice() {
    if (!FindQueueFamily()) return VK_ERROR_INITIALIZATION_FAILED;
    if (VkResult r = DeviceWith(VK_KHR_SWAPCHAIN_EXTENSION_NAME, device_); r != VK_SUCCESS) {
      device_ = VK_NULL_HANDLE;
      return r;
    }
    const bool loaded =
        Load(destroyDevice_, "vkDestroyDevice", true) && Load(getDeviceQueue_, "vkGetDeviceQueue", true) &&
        Load(deviceWaitIdle_, "vkDeviceWaitIdle", true) && Load(createCommandPool_, "vkCreateCommandPool", true) &&
        Load(destroyCommandPool_, "vkDestroyCommandPool", true) &&
        Load(allocateCommandBuffers_, "vkAllocateCommandBuffers", true) &&
        Load(beginCommandBuffer_, "vkBeginCommandBuffer", true) &&
        Load(endCommandBuffer_, "vkEndCommandBuffer", true) &&
        Load(cmdPipelineBarrier_, "vkCmdPipelineBarrier", true) &&
        Load(cmdClearColorImage_, "vkCmdClearColorImage", true) &&
        Load(cmdCopyBufferToImage_, "vkCmdCopyBufferToImage", true) && Load(queueSubmit_, "vkQueueSubmit", true) &&
        Load(createSemaphore_, "vkCreateSemaphore", true) && Load(destroySemaphore_, "vkDestroySemaphore", true) &&
        Load(createFence_, "vkCreateFence", true) && Load(destroyFence_, "vkDestroyFence", true) &&
        Load(waitForFences_, "vkWaitForFences", true) && Load(resetFences_, "vkResetFences", true) &&
        Load(createBuffer_, "vkCreateBuffer", true) && Load(destroyBuffer_, "vkDestroyBuffer", true) &&
        Load(getBufferMemoryRequirements_, "vkGetBufferMemoryRequirements", true) &&
        Load(allocateMemory_, "vkAllocateMemory", true) && Load(freeMemory_, "vkFreeMemory", true) &&
        Load(bindBufferMemory_, "vkBindBufferMemory", true) && Load(mapMemory_, "vkMapMemory", true) &&
        Load(unmapMemory_, "vkUnmapMemory", true) && LoadPresentFunctions();
    if (!loaded) return VK_ERROR_INITIALIZATION_FAILED;
    getDeviceQueue_(device_, family_, 0, &queue_);
    auto pool = Zeroed<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = family_;
    if (VkResult r = createCommandPool_(device_, &pool, nullptr, &pool_); r != VK_SUCCESS) return r;
    if (VkResult r = CreateBox(); r != VK_SUCCESS) return r;
    for (int i = 0; i < count_; ++i) {
      if (VkResult r = CreateTargetObjects(targets_[i]); r != VK_SUCCESS) return r;
      if (VkResult r = CreateSwapchain(targets_[i]); r != VK_SUCCESS) return r;
    }
    return VK_SUCCESS;
  }

  // The box's pixels in a host-visible buffer, as B, G, R, A bytes (the
  // swap chain's format decides whether they are taken in that order).
  VkResult CreateBox() {
    const VkDeviceSize size = Scene::kBoxSize * Scene::kBoxSize * 4;
    auto info = Zeroed<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size * 2;  // BGRA, then RGBA
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (VkResult r = createBuffer_(device_, &info, nullptr, &box_); r != VK_SUCCESS) return r;
    VkMemoryRequirements needs{};
    getBufferMemoryRequirements_(device_, box_, &needs);
    VkPhysicalDeviceMemoryProperties memory{};
    getMemoryProperties_(physical_, &memory);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    auto allocate = Zeroed<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = UINT32_MAX;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((needs.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
        allocate.memoryTypeIndex = i;
        break;
      }
    }
    if (allocate.memoryTypeIndex == UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    if (VkResult r = allocateMemory_(device_, &allocate, nullptr, &boxMemory_); r != VK_SUCCESS) return r;
    if (VkResult r = bindBufferMemory_(device_, box_, boxMemory_, 0); r != VK_SUCCESS) return r;
    void* mapped = nullptr;
    if (VkResult r = mapMemory_(device_, boxMemory_, 0, info.size, 0, &mapped); r != VK_SUCCESS) return r;
    auto* texels = static_cast<uint32_t*>(mapped);
    const uint32_t bgra = Scene::kBoxBlue | Scene::kBoxGreen << 8 | Scene::kBoxRed << 16 | 0xFFu << 24;
    const uint32_t rgba = Scene::kBoxRed | Scene::kBoxGreen << 8 | Scene::kBoxBlue << 16 | 0xFFu << 24;
    const size_t texelCount = Scene::kBoxSize * Scene::kBoxSize;
    std::fill(texels, texels + texelCount, bgra);
    std::fill(texels + texelCount, texels + 2 * texelCount, rgba);
    unmapMemory_(device_, boxMemory_);
    return VK_SUCCESS;
  }

  VkResult CreateTargetObjects(Target& target) {
    auto semaphore = Zeroed<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (VkResult r = createSemaphore_(device_, &semaphore, nullptr, &target.acquired); r != VK_SUCCESS) return r;
    auto fence = Zeroed<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (VkResult r = createFence_(device_, &fence, nullptr, &target.done); r != VK_SUCCESS) return r;
    auto commands = Zeroed<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commands.commandPool = pool_;
    commands.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commands.commandBufferCount = 1;
    return allocateCommandBuffers_(device_, &commands, &target.commands);
  }

  void DestroyImageSemaphores(Target& target) {
    for (VkSemaphore s : target.rendered) destroySemaphore_(device_, s, nullptr);
    target.rendered.clear();
  }

  // The target's swap chain at its window's size, made from the one it has
  // (which is then destroyed).
  VkResult CreateSwapchain(Target& target) {
    VkSurfaceCapabilitiesKHR caps{};
    if (VkResult r = getSurfaceCapabilities_(physical_, target.surface, &caps); r != VK_SUCCESS) return r;
    RECT client{};
    GetClientRect(target.window, &client);
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
      extent.width =
          std::clamp(static_cast<uint32_t>(client.right), caps.minImageExtent.width, caps.maxImageExtent.width);
      extent.height =
          std::clamp(static_cast<uint32_t>(client.bottom), caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    uint32_t formatCount = 0;
    getSurfaceFormats_(physical_, target.surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    getSurfaceFormats_(physical_, target.surface, &formatCount, formats.data());
    if (formats.empty()) return VK_ERROR_FORMAT_NOT_SUPPORTED;
    VkSurfaceFormatKHR format = formats[0];
    for (const VkSurfaceFormatKHR& f : formats) {
      if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
        format = f;
        break;
      }
    }
    // As fast as the machine allows: no wait for a vertical blank.
    uint32_t modeCount = 0;
    getPresentModes_(physical_, target.surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    getPresentModes_(physical_, target.surface, &modeCount, modes.data());
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (VkPresentModeKHR m : modes) {
      if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) mode = m;
      if (m == VK_PRESENT_MODE_MAILBOX_KHR && mode == VK_PRESENT_MODE_FIFO_KHR) mode = m;
    }
    auto info = Zeroed<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = target.surface;
    info.minImageCount =
        caps.maxImageCount ? std::min(caps.minImageCount + 1, caps.maxImageCount) : caps.minImageCount + 1;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = target.swapchain;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult r = createSwapchain_(device_, &info, nullptr, &swapchain);
    if (target.swapchain) {
      deviceWaitIdle_(device_);
      destroySwapchain_(device_, target.swapchain, nullptr);
      target.swapchain = VK_NULL_HANDLE;
    }
    DestroyImageSemaphores(target);
    target.images.clear();
    if (r != VK_SUCCESS) return r;
    target.swapchain = swapchain;
    target.format = format.format;
    target.extent = extent;
    uint32_t imageCount = 0;
    getSwapchainImages_(device_, swapchain, &imageCount, nullptr);
    target.images.resize(imageCount);
    getSwapchainImages_(device_, swapchain, &imageCount, target.images.data());
    auto semaphore = Zeroed<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    target.rendered.resize(imageCount, VK_NULL_HANDLE);
    for (VkSemaphore& s : target.rendered) {
      if (VkResult sr = createSemaphore_(device_, &semaphore, nullptr, &s); sr != VK_SUCCESS) return sr;
    }
    return VK_SUCCESS;
  }

  void Barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
               VkAccessFlags dstAccess) {
    auto barrier = Zeroed<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    cmdPipelineBarrier_(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                        nullptr, 1, &barrier);
  }

  // Acquires an image (making the swap chain again while it is out of
  // date), clears it, copies the box in and submits.
  bool Draw(Target& target, const Scene& scene) {
    waitForFences_(device_, 1, &target.done, VK_TRUE, kNoTimeout);
    VkResult r = VK_ERROR_OUT_OF_DATE_KHR;
    for (int attempt = 0; attempt < 3 && r == VK_ERROR_OUT_OF_DATE_KHR; ++attempt) {
      r = acquireNextImage_(device_, target.swapchain, kNoTimeout, target.acquired, VK_NULL_HANDLE, &target.image);
      if (r == VK_ERROR_OUT_OF_DATE_KHR && !Remake(target)) return false;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return false;
    resetFences_(device_, 1, &target.done);
    const VkImage image = target.images[target.image];
    VkCommandBuffer commands = target.commands;
    auto begin = Zeroed<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    beginCommandBuffer_(commands, &begin);
    Barrier(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT);
    VkClearColorValue colour{};
    colour.float32[0] = scene.red / 255.0f;
    colour.float32[1] = scene.green / 255.0f;
    colour.float32[2] = scene.blue / 255.0f;
    colour.float32[3] = 1.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    cmdClearColorImage_(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    if (static_cast<uint32_t>(scene.boxLeft + Scene::kBoxSize) <= target.extent.width &&
        static_cast<uint32_t>(Scene::kBoxTop + Scene::kBoxSize) <= target.extent.height) {
      Barrier(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
      VkBufferImageCopy copy{};
      const bool rgba = target.format == VK_FORMAT_R8G8B8A8_UNORM || target.format == VK_FORMAT_R8G8B8A8_SRGB;
      copy.bufferOffset = rgba ? Scene::kBoxSize * Scene::kBoxSize * 4 : 0;
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageOffset = {scene.boxLeft, Scene::kBoxTop, 0};
      copy.imageExtent = {Scene::kBoxSize, Scene::kBoxSize, 1};
      cmdCopyBufferToImage_(commands, box_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    }
    Barrier(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    endCommandBuffer_(commands);
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    auto submit = Zeroed<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &target.acquired;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &target.rendered[target.image];
    target.drawn = queueSubmit_(queue_, 1, &submit, target.done) == VK_SUCCESS;
    return target.drawn;
  }

  // Presents the drawn images of count targets from first in one call; an
  // out-of-date or suboptimal swap chain is made again for the next frame.
  bool Present(int first, int count) {
    VkSwapchainKHR chains[kMaxDevices];
    uint32_t images[kMaxDevices];
    VkSemaphore waits[kMaxDevices];
    VkResult results[kMaxDevices] = {};
    uint32_t n = 0;
    for (int i = first; i < first + count; ++i) {
      Target& target = targets_[i];
      if (!target.drawn) continue;
      chains[n] = target.swapchain;
      images[n] = target.image;
      waits[n] = target.rendered[target.image];
      ++n;
      target.drawn = false;
    }
    if (n == 0) return false;
    auto info = Zeroed<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    info.waitSemaphoreCount = n;
    info.pWaitSemaphores = waits;
    info.swapchainCount = n;
    info.pSwapchains = chains;
    info.pImageIndices = images;
    info.pResults = results;
    const VkResult r = queuePresent_(queue_, &info);
    bool ok = r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR;
    for (uint32_t k = 0, i = first; k < n; ++i) {
      if (targets_[i].swapchain != chains[k]) continue;
      if (results[k] == VK_ERROR_OUT_OF_DATE_KHR || results[k] == VK_SUBOPTIMAL_KHR) {
        ok = Remake(targets_[i]) && ok;
      }
      ++k;
    }
    return ok;
  }

  // An out-of-date swap chain made again at the window's size.
  bool Remake(Target& target) {
    ++report_.outOfDate;
    return CreateSwapchain(target) == VK_SUCCESS;
  }

  void Resize(Target& target) {
    ResizeClientArea(target.window, kResizedWidth, kResizedHeight);
    if (!device_) return;
    if (CreateSwapchain(target) == VK_SUCCESS) {
      ++report_.resizesDone;
    } else {
      ++report_.changeFailures;
    }
  }

  // Every object on the device, the device too, destroyed and made again.
  void Recreate() {
    DestroyDevice();
    if (CreateDevice() == VK_SUCCESS) {
      ++report_.recreatesDone;
    } else {
      ++report_.changeFailures;
      DestroyDevice();
    }
  }

  void DestroyDevice() {
    if (!device_) return;
    deviceWaitIdle_(device_);
    for (Target& target : targets_) {
      DestroyImageSemaphores(target);
      if (target.swapchain) destroySwapchain_(device_, target.swapchain, nullptr);
      if (target.acquired) destroySemaphore_(device_, target.acquired, nullptr);
      if (target.done) destroyFence_(device_, target.done, nullptr);
      const HWND window = target.window;
      const VkSurfaceKHR surface = target.surface;
      target = Target{};
      target.window = window;
      target.surface = surface;
    }
    if (box_) destroyBuffer_(device_, box_, nullptr);
    if (boxMemory_) freeMemory_(device_, boxMemory_, nullptr);
    if (pool_) destroyCommandPool_(device_, pool_, nullptr);
    box_ = VK_NULL_HANDLE;
    boxMemory_ = VK_NULL_HANDLE;
    pool_ = VK_NULL_HANDLE;
    destroyDevice_(device_, nullptr);
    device_ = VK_NULL_HANDLE;
  }

  const DemoSettings settings_;
  int count_ = 0;
  HMODULE module_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkBuffer box_ = VK_NULL_HANDLE;
  VkDeviceMemory boxMemory_ = VK_NULL_HANDLE;
  Target targets_[kMaxDevices];

  PFN_vkGetInstanceProcAddr getInstanceProcAddr_ = nullptr;
  PFN_vkGetDeviceProcAddr getDeviceProcAddr_ = nullptr;
  PFN_vkDestroyInstance destroyInstance_ = nullptr;
  PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices_ = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties getQueueFamilyProperties_ = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties_ = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceSupportKHR getSurfaceSupport_ = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR getSurfaceCapabilities_ = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceFormatsKHR getSurfaceFormats_ = nullptr;
  PFN_vkGetPhysicalDeviceSurfacePresentModesKHR getPresentModes_ = nullptr;
  PFN_vkCreateWin32SurfaceKHR createSurface_ = nullptr;
  PFN_vkDestroySurfaceKHR destroySurface_ = nullptr;
  PFN_vkCreateDevice createDevice_ = nullptr;
  PFN_vkDestroyDevice destroyDevice_ = nullptr;
  PFN_vkGetDeviceQueue getDeviceQueue_ = nullptr;
  PFN_vkDeviceWaitIdle deviceWaitIdle_ = nullptr;
  PFN_vkCreateCommandPool createCommandPool_ = nullptr;
  PFN_vkDestroyCommandPool destroyCommandPool_ = nullptr;
  PFN_vkAllocateCommandBuffers allocateCommandBuffers_ = nullptr;
  PFN_vkBeginCommandBuffer beginCommandBuffer_ = nullptr;
  PFN_vkEndCommandBuffer endCommandBuffer_ = nullptr;
  PFN_vkCmdPipelineBarrier cmdPipelineBarrier_ = nullptr;
  PFN_vkCmdClearColorImage cmdClearColorImage_ = nullptr;
  PFN_vkCmdCopyBufferToImage cmdCopyBufferToImage_ = nullptr;
  PFN_vkQueueSubmit queueSubmit_ = nullptr;
  PFN_vkCreateSemaphore createSemaphore_ = nullptr;
  PFN_vkDestroySemaphore destroySemaphore_ = nullptr;
  PFN_vkCreateFence createFence_ = nullptr;
  PFN_vkDestroyFence destroyFence_ = nullptr;
  PFN_vkWaitForFences waitForFences_ = nullptr;
  PFN_vkResetFences resetFences_ = nullptr;
  PFN_vkCreateBuffer createBuffer_ = nullptr;
  PFN_vkDestroyBuffer destroyBuffer_ = nullptr;
  PFN_vkGetBufferMemoryRequirements getBufferMemoryRequirements_ = nullptr;
  PFN_vkAllocateMemory allocateMemory_ = nullptr;
  PFN_vkFreeMemory freeMemory_ = nullptr;
  PFN_vkBindBufferMemory bindBufferMemory_ = nullptr;
  PFN_vkMapMemory mapMemory_ = nullptr;
  PFN_vkUnmapMemory unmapMemory_ = nullptr;
  PFN_vkCreateSwapchainKHR createSwapchain_ = nullptr;
  PFN_vkDestroySwapchainKHR destroySwapchain_ = nullptr;
  PFN_vkGetSwapchainImagesKHR getSwapchainImages_ = nullptr;
  PFN_vkAcquireNextImageKHR acquireNextImage_ = nullptr;
  PFN_vkQueuePresentKHR queuePresent_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> MakeVKRenderer(const DemoSettings& settings) {
  return std::make_unique<VulkanRenderer>(settings);
}
