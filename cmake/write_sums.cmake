# Install step, run last: writes SHA256SUMS.txt beside the staged files, one
# "hash  name" line per file (the form `sha256sum -c` reads), in name order.
# Needs PACEMARK_SUMS_ROOT, the staged top folder.
if(NOT IS_DIRECTORY "${PACEMARK_SUMS_ROOT}")
  message(FATAL_ERROR "write_sums: no staged folder ${PACEMARK_SUMS_ROOT}")
endif()
set(sums_name SHA256SUMS.txt)
file(GLOB_RECURSE staged RELATIVE "${PACEMARK_SUMS_ROOT}" LIST_DIRECTORIES false "${PACEMARK_SUMS_ROOT}/*")
list(REMOVE_ITEM staged ${sums_name})
list(SORT staged)
set(text "")
foreach(name IN LISTS staged)
  file(SHA256 "${PACEMARK_SUMS_ROOT}/${name}" hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE "${PACEMARK_SUMS_ROOT}/${sums_name}" "${text}")
message(STATUS "Checksums: ${PACEMARK_SUMS_ROOT}/${sums_name}")
