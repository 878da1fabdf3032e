// The counter's lines drawn into the swap chain image being presented, by a
// pipeline of our own per device, submitted on the present's queue between
// the game's semaphores and the present. The hooks tell it what Vulkan
// cannot be asked afterwards: each device's physical device and queue
// families, each queue's family, each swap chain's format and size.
#pragma once

#include <windows.h>
// After windows.h: VK_USE_PLATFORM_WIN32_KHR needs its types.
#include <vulkan/vulkan.h>

#include "overlay_api.h"

namespace vk_frame_text {

void DeviceCreated(VkPhysicalDevice physical, const VkDeviceCreateInfo* info, VkDevice device);
// Before the real vkDestroyDevice: waits for the device, then lets go of ours.
void DeviceDestroying(VkDevice device);
void QueueFetched(VkDevice device, uint32_t family, VkQueue queue);
void SwapchainCreated(VkDevice device, const VkSwapchainCreateInfoKHR* info, VkSwapchainKHR swapchain);
// Before the real vkDestroySwapchainKHR.
void SwapchainDestroying(VkDevice device, VkSwapchainKHR swapchain);

// Draws text into the images info presents, waiting on info's semaphores.
// *wait: the semaphore the present must wait on instead of info's once
// anything was submitted (null: present with info's own). True when the
// first swap chain's image (the window's) carries the text; false means GDI.
bool Draw(VkQueue queue, const VkPresentInfoKHR* info, const OverlayText& text, HWND window, VkSemaphore* wait);

}  // namespace vk_frame_text
