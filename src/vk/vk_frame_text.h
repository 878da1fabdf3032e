// The counter's lines drawn into the swap chain image being presented, by a
// pipeline of our own per device, submitted on the present's queue between
// the game's semaphores and the present: pipeline, recording and submission,
// over the records of vk_objects.h.
#pragma once

#include <windows.h>
// After windows.h: VK_USE_PLATFORM_WIN32_KHR needs its types.
#include <vulkan/vulkan.h>

#include "counter_api.h"

namespace vk_frame_text {

// Before the real vkDestroyDevice: waits for the device, lets go of ours,
// and drops the records of the device, its queues and its swap chains.
void DeviceDestroying(VkDevice device);
// Records a swap chain made from info (its window: its surface's, in
// *window), letting go of what the record held for an earlier one. Returns
// the record, the target presentWindows knows the swap chain by.
const void* SwapchainCreated(VkDevice device, const VkSwapchainCreateInfoKHR* info, VkSwapchainKHR swapchain,
                             HWND* window);
// Before the real vkDestroySwapchainKHR: ours let go of, the record dropped.
void SwapchainDestroying(VkDevice device, VkSwapchainKHR swapchain);

// Draws text into the images info presents, waiting on info's semaphores.
// *wait: the semaphore the present must wait on instead of info's once
// anything was submitted (null: present with info's own). True when the
// first swap chain's image (the window's) carries the text; false means GDI.
bool Draw(VkQueue queue, const VkPresentInfoKHR* info, const CounterText& text, HWND window, VkSemaphore* wait);

}  // namespace vk_frame_text
