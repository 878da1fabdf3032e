# The renderers Pacemark serves, one line each; everything else that names a
# renderer or a hook library is made from this list: the launcher's table
# (in this order), the demo game's renderers and their libraries, the
# release and its must-have list, the import check, the renderer tests and
# the game benchmark. Included from the top-level CMakeLists.txt before any
# target.
#
# A hook library's file is Pacemark<PACEMARK_SUFFIX>_<library>.dll: the
# suffix is empty for x86-32 and "64" in an x86-64 build tree
# (Pacemark64_D3D9.dll, beside Latchkit64.dll), so that the two sets can lie
# side by side. Its target has the same name.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PACEMARK_SUFFIX 64)
else()
  set(PACEMARK_SUFFIX "")
endif()

set(PACEMARK_RENDERERS "")          # option keys, in the launcher's order
set(PACEMARK_RENDERER_FOLDERS "")   # their glue's folders under src/, in the same order
set(PACEMARK_DEMO_RENDERERS "")     # the demo game's renderers, each served by one key
set(PACEMARK_HOOK_LIBRARY_TARGETS "")
set(PACEMARK_DEFAULT_RENDERER "")

# One renderer: key is the launcher's /r: value, name its display name,
# library the hook library's name part, folder its glue's folder under src/
# (its tests' under tests/), imports the graphics DLLs the hook
# library may import, demos the demo game's renderers it serves
# (PACEMARK_DEMO_RENDERER values), description its file properties' text.
# DEFAULT marks the row the launcher takes without /r:.
function(pacemark_renderer key name library folder imports demos description)
  set(target Pacemark${PACEMARK_SUFFIX}_${library})
  set(PACEMARK_RENDERER_${key}_FOLDER ${folder} PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_NAME "${name}" PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_TARGET ${target} PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_FILE ${target}.dll PARENT_SCOPE)
  # The 64-bit tree's file, which the 32-bit tree's release packs too.
  set(PACEMARK_RENDERER_${key}_FILE64 Pacemark64_${library}.dll PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_IMPORTS "${imports}" PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_DEMOS "${demos}" PARENT_SCOPE)
  set(PACEMARK_RENDERER_${key}_DESCRIPTION "${description}" PARENT_SCOPE)
  foreach(demo IN LISTS demos)
    set(PACEMARK_DEMO_RENDERER_${demo}_KEY ${key} PARENT_SCOPE)
  endforeach()
  list(APPEND PACEMARK_RENDERERS ${key})
  list(APPEND PACEMARK_DEMO_RENDERERS ${demos})
  list(APPEND PACEMARK_HOOK_LIBRARY_TARGETS ${target})
  list(APPEND PACEMARK_RENDERER_FOLDERS ${folder})
  set(PACEMARK_RENDERER_FOLDERS "${PACEMARK_RENDERER_FOLDERS}" PARENT_SCOPE)
  set(PACEMARK_RENDERERS "${PACEMARK_RENDERERS}" PARENT_SCOPE)
  set(PACEMARK_DEMO_RENDERERS "${PACEMARK_DEMO_RENDERERS}" PARENT_SCOPE)
  set(PACEMARK_HOOK_LIBRARY_TARGETS "${PACEMARK_HOOK_LIBRARY_TARGETS}" PARENT_SCOPE)
  if(ARGV7 STREQUAL "DEFAULT")
    set(PACEMARK_DEFAULT_RENDERER ${key} PARENT_SCOPE)
  elseif(NOT ARGC EQUAL 7)
    message(FATAL_ERROR "pacemark_renderer(${key}): unexpected '${ARGV7}'")
  endif()
endfunction()

#                 key    display name             library folder API DLLs it imports         demo renderers  file description
pacemark_renderer(OGL   "OpenGL Renderer"         OGL   ogl    "opengl32"                  "OGL"         "Pacemark frame-rate cap for OpenGL games")
pacemark_renderer(D3D8  "Direct3D 8 Renderer"     D3D8  d3d8   "d3d8"                      "D3D8"        "Pacemark frame-rate cap for Direct3D 8 games")
pacemark_renderer(D3D9  "Direct3D 9 Renderer"     D3D9  d3d9   "d3d9"                      "D3D9"        "Pacemark frame-rate cap for Direct3D 9 games" DEFAULT)
pacemark_renderer(D3D10 "Direct3D 10 Renderer"    D3D10 dxgi   "dxgi;d3d10;d3d10_1;d3d11"  "D3D10;D3D11;D3D12" "Pacemark frame-rate cap for Direct3D 10, 11 and 12 games")
pacemark_renderer(VK    "Vulkan Renderer"         VK    vk     "vulkan-1"                  "VK"          "Pacemark frame-rate cap for Vulkan games")

if(NOT PACEMARK_DEFAULT_RENDERER)
  message(FATAL_ERROR "renderers.cmake: no renderer is marked DEFAULT")
endif()

# What the C++ needs: pacemark_renderers.h, through the pacemark_renderers
# target (every product and test target has it through its options).
set(table "")
set(names "")
set(demo_rows "")
set(row 0)
foreach(key IN LISTS PACEMARK_RENDERERS)
  set(file ${PACEMARK_RENDERER_${key}_FILE})
  string(APPEND table " \\\n  X(\"${PACEMARK_RENDERER_${key}_NAME}\", \"${key}\", \"${file}\")")
  string(APPEND names "inline constexpr char k${key}[] = \"${file}\";\n")
  foreach(demo IN LISTS PACEMARK_RENDERER_${key}_DEMOS)
    string(APPEND demo_rows " \\\n  X(${demo}, \"${key}\", \"${PACEMARK_RENDERER_${key}_NAME}\", \"${file}\")")
  endforeach()
  if(key STREQUAL PACEMARK_DEFAULT_RENDERER)
    set(PACEMARK_DEFAULT_ROW ${row})
  endif()
  math(EXPR row "${row} + 1")
endforeach()
list(LENGTH PACEMARK_RENDERERS PACEMARK_RENDERER_COUNT)
list(LENGTH PACEMARK_DEMO_RENDERERS PACEMARK_DEMO_RENDERER_COUNT)
set(PACEMARK_RENDERER_TABLE_ROWS "${table}")
set(PACEMARK_HOOK_LIBRARY_NAMES "${names}")
set(PACEMARK_DEMO_RENDERER_ROWS "${demo_rows}")
# The demo game's default: the first renderer the default row serves.
list(GET PACEMARK_RENDERER_${PACEMARK_DEFAULT_RENDERER}_DEMOS 0 PACEMARK_DEFAULT_DEMO_RENDERER)
list(FIND PACEMARK_DEMO_RENDERERS ${PACEMARK_DEFAULT_DEMO_RENDERER} PACEMARK_DEFAULT_DEMO_INDEX)
set(PACEMARK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pacemark_renderers.h.in ${PACEMARK_GENERATED_DIR}/pacemark_renderers.h @ONLY)
add_library(pacemark_renderers INTERFACE)
target_include_directories(pacemark_renderers INTERFACE ${PACEMARK_GENERATED_DIR})

# For scripts: each hook library's file and the DLLs it may import
# ("Pacemark_D3D10.dll dxgi|d3d10|d3d10_1|d3d11"), read by the import check;
# the 32-bit tree's list names the 64-bit files too, which its release packs.
set(imports_text "")
foreach(key IN LISTS PACEMARK_RENDERERS)
  string(REPLACE ";" "|" apis "${PACEMARK_RENDERER_${key}_IMPORTS}")
  string(APPEND imports_text "${PACEMARK_RENDERER_${key}_FILE} ${apis}\n")
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(APPEND imports_text "${PACEMARK_RENDERER_${key}_FILE64} ${apis}\n")
  endif()
endforeach()
set(PACEMARK_HOOK_IMPORTS_FILE ${PACEMARK_GENERATED_DIR}/hook-library-imports.txt)
file(CONFIGURE OUTPUT ${PACEMARK_HOOK_IMPORTS_FILE} CONTENT "${imports_text}" @ONLY)
