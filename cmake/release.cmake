# What ships: the version resource of every shipping binary and the player's
# zip (scripts/release). Included at the end of the top-level CMakeLists.txt,
# once every target exists; a shipping binary whose target is missing stops
# the configuration, so that no zip ever lacks one.

set(PACEMARK_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

# Gives target a version resource (file and product version from the project
# version, product name, company, copyright, original file name) with
# description as its FileDescription, as Windows' file properties show it.
function(pacemark_add_version_resource target description)
  set(PACEMARK_RC_TARGET ${target})
  set(PACEMARK_RC_DESCRIPTION "${description}")
  set(PACEMARK_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(PACEMARK_RC_FILETYPE VFT_APP)
  else()
    set(PACEMARK_RC_FILETYPE VFT_DLL)
  endif()
  # Two stages: @...@ from here, then the target's file name at generate time.
  set(stage ${CMAKE_BINARY_DIR}/version/${target}.rc.in)
  configure_file(${PACEMARK_RC_TEMPLATE} ${stage} @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/version/${target}.rc INPUT ${stage})
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version/${target}.rc)
endfunction()

# The 64-bit tree gives its shipping binaries their version resources and
# names what it ships; the 32-bit tree packs them (PACEMARK_X64_BINARY_DIR)
# beside its own, in the one folder.
set(pacemark_shipping64
  Pacemark "Pacemark launcher for 64-bit games: started by Pacemark.exe"
  Latchkit "Latchkit hooking library for Pacemark, 64-bit")
foreach(key IN LISTS PACEMARK_RENDERERS)
  list(APPEND pacemark_shipping64 ${PACEMARK_RENDERER_${key}_TARGET} "${PACEMARK_RENDERER_${key}_DESCRIPTION}, 64-bit")
endforeach()
list(APPEND pacemark_shipping64 DemoGame "Pacemark demo game, 64-bit")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(files64 "")
  while(pacemark_shipping64)
    list(POP_FRONT pacemark_shipping64 target description)
    pacemark_add_version_resource(${target} "${description}")
    list(APPEND files64 "$<TARGET_FILE_NAME:${target}>")
  endwhile()
  list(JOIN files64 "\n" files64_text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-files64.txt CONTENT "${files64_text}\n")
  return()
endif()
# What the 64-bit tree ships, by file name: the same list with the 64
# suffix (cmake/renderers.cmake names its hook libraries so).
set(PACEMARK_X64_BINARY_DIR ${CMAKE_BINARY_DIR}/x64 CACHE PATH "The 64-bit build tree, whose bin/ the release packs too")
set(PACEMARK_SHIPPING_FILES64 Pacemark64.exe Latchkit64.dll)
foreach(key IN LISTS PACEMARK_RENDERERS)
  list(APPEND PACEMARK_SHIPPING_FILES64 ${PACEMARK_RENDERER_${key}_FILE64})
endforeach()
list(APPEND PACEMARK_SHIPPING_FILES64 DemoGame64.exe)

# The zip's top folder: extracting with any tool gives one folder holding
# everything, never files scattered among the player's own, and the folder
# is what a player copies to cap a second game at the same time.
set(PACEMARK_ZIP_ROOT Pacemark-${PROJECT_VERSION})

# Shipping binaries by file name (the target's name without its ending),
# each with the description its file properties show; the hook libraries come
# from the list of renderers (cmake/renderers.cmake).
set(pacemark_shipping
  Pacemark.exe "Pacemark launcher: starts a game with its frame rate capped"
  Sprocket.exe "Pacemark starter for The Sims 3"
  Latchkit.dll "Latchkit hooking library for Pacemark")
foreach(key IN LISTS PACEMARK_RENDERERS)
  list(APPEND pacemark_shipping ${PACEMARK_RENDERER_${key}_FILE} "${PACEMARK_RENDERER_${key}_DESCRIPTION}")
endforeach()
list(APPEND pacemark_shipping
  DemoGame.exe "Pacemark demo game"
  pacemark-report.exe "Pacemark frame-time report: turns pacemark.txt into a picture and a summary")

# What must be in the zip, named here rather than by the targets, so that the
# release test also catches a binary that ships under another name.
set(pacemark_must_ship README.txt LICENSE.txt SHA256SUMS.txt)
set(PACEMARK_SHIPPING_TARGETS "")
set(pacemark_missing "")
while(pacemark_shipping)
  list(POP_FRONT pacemark_shipping file description)
  get_filename_component(target ${file} NAME_WLE)
  list(APPEND pacemark_must_ship ${file})
  list(APPEND PACEMARK_SHIPPING_TARGETS ${target})
  set(pacemark_description_${target} "${description}")
  if(NOT TARGET ${target})
    list(APPEND pacemark_missing ${target})
  endif()
endwhile()
if(pacemark_missing)
  list(JOIN pacemark_missing ", " pacemark_missing)
  message(FATAL_ERROR "release: no target for the shipping binaries ${pacemark_missing}: "
    "a release without them would be incomplete")
endif()
list(APPEND pacemark_must_ship ${PACEMARK_SHIPPING_FILES64})
list(JOIN pacemark_must_ship "\n" pacemark_must_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-must-ship.txt CONTENT "${pacemark_must_text}\n" @ONLY)

foreach(target IN LISTS PACEMARK_SHIPPING_TARGETS)
  pacemark_add_version_resource(${target} "${pacemark_description_${target}}")
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${PACEMARK_ZIP_ROOT})
endforeach()

# What the zip holds, for the release test.
set(pacemark_zip_files README.txt LICENSE.txt SHA256SUMS.txt)
foreach(target IN LISTS PACEMARK_SHIPPING_TARGETS)
  list(APPEND pacemark_zip_files "$<TARGET_FILE_NAME:${target}>")
endforeach()
list(APPEND pacemark_zip_files ${PACEMARK_SHIPPING_FILES64})
list(JOIN pacemark_zip_files "\n" pacemark_zip_text)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-files.txt CONTENT "${pacemark_zip_text}\n")

# The 64-bit set, built in its own tree (scripts/build builds both first).
foreach(file IN LISTS PACEMARK_SHIPPING_FILES64)
  install(PROGRAMS ${PACEMARK_X64_BINARY_DIR}/bin/${file} DESTINATION ${PACEMARK_ZIP_ROOT})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/player-guide.md DESTINATION ${PACEMARK_ZIP_ROOT} RENAME README.txt)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PACEMARK_ZIP_ROOT} RENAME LICENSE.txt)
# A player needs no symbols: the staged copies lose them (the version
# resource and the relocations stay), before their checksums are taken.
foreach(target IN LISTS PACEMARK_SHIPPING_TARGETS)
  install(CODE "
    set(staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PACEMARK_ZIP_ROOT}/$<TARGET_FILE_NAME:${target}>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all \"\${staged}\" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"could not strip \${staged}\")
    endif()")
endforeach()
# The 64-bit set with the 64-bit toolchain's strip.
string(REPLACE i686-w64-mingw32 x86_64-w64-mingw32 strip64 "${CMAKE_STRIP}")
foreach(file IN LISTS PACEMARK_SHIPPING_FILES64)
  install(CODE "
    set(staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PACEMARK_ZIP_ROOT}/${file}\")
    execute_process(COMMAND \"${strip64}\" --strip-all \"\${staged}\" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"could not strip \${staged}\")
    endif()")
endforeach()
# Last: the checksums of everything staged before it.
install(CODE "set(PACEMARK_SUMS_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PACEMARK_ZIP_ROOT}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/write_sums.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Pacemark)
set(CPACK_PACKAGE_VENDOR "The Pacemark developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Pacemark-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
# The install rules already place everything under PACEMARK_ZIP_ROOT.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
