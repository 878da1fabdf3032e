# Vulkan for the cross build: mingw ships no Vulkan headers, Debian's
# libvulkan-dev has them in /usr/include. Only its vulkan/ and vk_video/
# folders are copied into the build tree and put on the include path, so
# that no other header of the build machine can be reached through it.
# Targets use vulkan_headers (Win32 surfaces on); one that names an export
# of vulkan-1.dll directly links vulkan_import too.
include_guard(GLOBAL)

find_path(PACEMARK_VULKAN_INCLUDE_DIR NAMES vulkan/vulkan.h vk_video/vulkan_video_codecs_common.h
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "the folder holding vulkan/vulkan.h and vk_video/ (Debian's libvulkan-dev)")
if(NOT PACEMARK_VULKAN_INCLUDE_DIR)
  message(FATAL_ERROR "Vulkan headers not found: install Debian's libvulkan-dev or pass -DPACEMARK_VULKAN_INCLUDE_DIR=<folder>")
endif()

set(vulkan_copy ${CMAKE_BINARY_DIR}/generated/vulkan-include)
file(COPY ${PACEMARK_VULKAN_INCLUDE_DIR}/vulkan ${PACEMARK_VULKAN_INCLUDE_DIR}/vk_video
  DESTINATION ${vulkan_copy} FILES_MATCHING PATTERN "*.h")

add_library(vulkan_headers INTERFACE)
target_include_directories(vulkan_headers SYSTEM INTERFACE ${vulkan_copy})
target_compile_definitions(vulkan_headers INTERFACE VK_USE_PLATFORM_WIN32_KHR)

# An import library for the few vulkan-1.dll exports a hook library names
# (its pacemarkImports): the toolchain has none. x86-32 names carry the
# stdcall argument size (VKAPI_CALL), cut off again by dlltool -k.
set(vulkan_def ${CMAKE_BINARY_DIR}/generated/vulkan-1.def)
set(vulkan_lib ${CMAKE_BINARY_DIR}/generated/libvulkan-1.a)
set(def_text "LIBRARY vulkan-1.dll\nEXPORTS\n")
foreach(export vkGetInstanceProcAddr vkGetDeviceProcAddr)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(APPEND def_text "${export}@8\n")
  else()
    string(APPEND def_text "${export}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${vulkan_def} CONTENT "${def_text}" @ONLY)
add_custom_command(OUTPUT ${vulkan_lib}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${vulkan_def} -l ${vulkan_lib}
  DEPENDS ${vulkan_def})
# Named as pacemark_add_import_library names its own, for the hook library's row.
add_custom_target(vulkan-1_import DEPENDS ${vulkan_lib})
set(PACEMARK_IMPORT_LIBRARY_vulkan-1 ${vulkan_lib})
add_library(vulkan_import INTERFACE)
add_dependencies(vulkan_import vulkan-1_import)
target_link_libraries(vulkan_import INTERFACE ${vulkan_lib})
