# What ships: the version resource of every shipping binary and the player's
# zip (scripts/release). Included at the end of the top-level CMakeLists.txt,
# once every target exists; a target another branch has not added yet is
# skipped.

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

# Shipping binaries, each with the description its file properties show.
set(pacemark_shipping
  Pacemark "Pacemark launcher: starts a game with its frame rate capped"
  Sprocket "Pacemark starter for The Sims 3"
  Latchkit "Latchkit hooking library for Pacemark"
  Pacemark_D3D9 "Pacemark frame-rate cap for Direct3D 9 games"
  Pacemark_D3D8 "Pacemark frame-rate cap for Direct3D 8 games"
  Pacemark_OGL "Pacemark frame-rate cap for OpenGL games"
  Pacemark_D3D10 "Pacemark frame-rate cap for Direct3D 10 and 11 games"
  DemoGame "Pacemark demo game"
  pacemark-report "Pacemark frame-time report: turns pacemark.txt into a picture and a summary")

set(PACEMARK_SHIPPING_TARGETS "")
while(pacemark_shipping)
  list(POP_FRONT pacemark_shipping target description)
  if(TARGET ${target})
    pacemark_add_version_resource(${target} "${description}")
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${PACEMARK_ZIP_ROOT})
    list(APPEND PACEMARK_SHIPPING_TARGETS ${target})
  endif()
endwhile()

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
