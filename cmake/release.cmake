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
list(JOIN pacemark_zip_files "\n" pacemark_zip_text)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-files.txt CONTENT "${pacemark_zip_text}\n")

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
