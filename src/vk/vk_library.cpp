// Pacemark_VK.dll: Vulkan's hooks, with vulkan-1 imported.
#include <windows.h>

#include <vulkan/vulkan.h>

#include "api_hooks.h"
#include "hook_library.h"

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&::vkGetInstanceProcAddr),
                                                  reinterpret_cast<const void*>(&::vkGetDeviceProcAddr)};

void PlaceLoadHooks() { PlaceVkHooks(); }
