# A project with every shipping binary but one, as a stand-in target each:
# configuring it must stop and name the one that is missing
# (check_missing_target.sh copies this in as a CMakeLists.txt).
cmake_minimum_required(VERSION 3.20)
project(MissingShippingTarget VERSION 0.0.1 LANGUAGES NONE)
include(${PACEMARK_SOURCE_DIR}/cmake/renderers.cmake)
foreach(target Pacemark Sprocket Latchkit DemoGame pacemark-report ${PACEMARK_HOOK_LIBRARY_TARGETS})
  if(NOT target STREQUAL PACEMARK_MISSING)
    add_custom_target(${target})
  endif()
endforeach()
include(${PACEMARK_SOURCE_DIR}/cmake/release.cmake)
