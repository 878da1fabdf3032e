#include "vk_objects.h"

namespace vk_objects {
namespace {

struct Surface {
  VkSurfaceKHR surface;  // null: free
  HWND window;
};

// Per process, not shared.
Device devices[kMaxDevices];
Swapchain swapchains[kMaxSwapchains];
Queue queues[kMaxQueues];
Surface surfaces[kMaxSurfaces];
int nextQueue = 0, nextSwapchain = 0, nextSurface = 0;
SRWLOCK lock = SRWLOCK_INIT;

// The record of handle in table: its own, else a free one, else the oldest
// in turn (next).
template <typename Record, typename Handle, int N>
Record* RecordFor(Record (&table)[N], Handle Record::*member, Handle handle, int& next) {
  Record* slot = nullptr;
  for (Record& record : table) {
    if (record.*member == handle) return &record;
    if (!slot && !(record.*member)) slot = &record;
  }
  if (!slot) {
    slot = &table[next];
    next = (next + 1) % N;
  }
  return slot;
}

}  // namespace

Locked::Locked() { AcquireSRWLockExclusive(&lock); }
Locked::~Locked() { ReleaseSRWLockExclusive(&lock); }

Device* FindDevice(VkDevice device) {
  if (!device) return nullptr;
  for (Device& d : devices) {
    if (d.device == device) return &d;
  }
  return nullptr;
}

Swapchain* FindSwapchain(VkSwapchainKHR swapchain) {
  if (!swapchain) return nullptr;
  for (Swapchain& s : swapchains) {
    if (s.swapchain == swapchain) return &s;
  }
  return nullptr;
}

Swapchain* SwapchainRecord(VkSwapchainKHR swapchain) {
  return RecordFor(swapchains, &Swapchain::swapchain, swapchain, nextSwapchain);
}

Swapchain* Swapchains() { return swapchains; }

HWND SurfaceWindow(VkSurfaceKHR surface) {
  if (!surface) return nullptr;
  for (const Surface& s : surfaces) {
    if (s.surface == surface) return s.window;
  }
  return nullptr;
}

uint32_t FamilyOf(const Device& d, VkQueue queue, bool* known) {
  for (const Queue& q : queues) {
    if (q.queue == queue && q.device == d.device) {
      *known = true;
      return q.family;
    }
  }
  *known = d.familiesMade == 1;
  return d.onlyFamily;
}

void ForgetDevice(Device& d) {
  for (Queue& q : queues) {
    if (q.device == d.device) q = {};
  }
  for (Swapchain& s : swapchains) {
    if (s.device == d.device) s = {};
  }
  d = {};
}

void DeviceCreated(VkPhysicalDevice physical, const VkDeviceCreateInfo* info, VkDevice device) {
  if (!physical || !info || !device) return;
  const auto familyProperties =
      InstanceFunction<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties");
  VkQueueFamilyProperties properties[kMaxFamilies];
  uint32_t familyCount = kMaxFamilies;
  if (familyProperties) {
    familyProperties(physical, &familyCount, properties);
  } else {
    familyCount = 0;
  }
  const Locked locked;
  Device* slot = FindDevice(device);
  for (Device& d : devices) {
    if (!slot && !d.device) slot = &d;
  }
  if (!slot) return;  // that many devices at once: GDI for this one
  *slot = {};
  slot->device = device;
  slot->physical = physical;
  for (uint32_t i = 0; i < info->queueCreateInfoCount && info->pQueueCreateInfos; ++i) {
    const uint32_t family = info->pQueueCreateInfos[i].queueFamilyIndex;
    if (family >= familyCount) continue;
    if (!slot->familyFlags[family]) ++slot->familiesMade;
    slot->familyFlags[family] = properties[family].queueFlags | 0x80000000u;
    slot->onlyFamily = family;
  }
}

void QueueFetched(VkDevice device, uint32_t family, VkQueue queue) {
  if (!queue) return;
  const Locked locked;
  *RecordFor(queues, &Queue::queue, queue, nextQueue) = {queue, device, family};
}

void SurfaceCreated(VkSurfaceKHR surface, HWND window) {
  if (!surface) return;
  const Locked locked;
  *RecordFor(surfaces, &Surface::surface, surface, nextSurface) = {surface, window};
}

void SurfaceDestroyed(VkSurfaceKHR surface) {
  if (!surface) return;
  const Locked locked;
  for (Surface& s : surfaces) {
    if (s.surface == surface) s = {};
  }
}

}  // namespace vk_objects
