# The 64-bit tree's Latchkit tests (included from CMakeLists.txt there); their
# names start with x64., so that scripts/test -R x64 picks them.
function(latchkit64_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pacemark_test_options GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name}
    TEST_PREFIX "x64."
    WORKING_DIRECTORY ${PACEMARK_TEST_BIN_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Test programs import Latchkit64.dll from beside themselves: tests/common's copy.
add_custom_target(latchkit64_beside_tests)
add_dependencies(latchkit64_beside_tests latchkit_beside_tests)

latchkit64_add_test(latchkit64_hooking_tests SOURCES hooking64_test.cpp hooking_steps.cpp prologues64.S LIBS Latchkit)
add_dependencies(latchkit64_hooking_tests latchkit64_beside_tests)
latchkit64_add_test(latchkit64_decoder_tests SOURCES decoder64_test.cpp LIBS latchkit_decoder)

add_executable(latchkit64_decode_check decode_check.cpp)
target_link_libraries(latchkit64_decode_check PRIVATE pacemark_test_options latchkit_decoder)
add_test(NAME x64.LatchkitDecoderAgreesWithObjdump
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/decoder_vs_objdump.sh ${PACEMARK_TEST_BIN_DIR} ${CMAKE_CURRENT_BINARY_DIR}/objdump)
set_tests_properties(x64.LatchkitDecoderAgreesWithObjdump PROPERTIES TIMEOUT 900
  ENVIRONMENT "LATCHKIT_DECODE_ARCH=x64")

# Process creation: the 32-bit suite's probe and fixture libraries, built 64-bit.
set(lkprocess_dir ${CMAKE_CURRENT_SOURCE_DIR}/../process)
add_executable(lkprocess_tls_probe ${lkprocess_dir}/tls_probe.c)
target_compile_options(lkprocess_tls_probe PRIVATE -Wall -Wextra)
function(lkprocess64_fixture_lib name letter)
  add_library(${name} SHARED ${lkprocess_dir}/fixture_lib.c)
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_compile_definitions(${name} PRIVATE LKPROCESS_LETTER='${letter}' ${ARGN})
endfunction()
lkprocess64_fixture_lib(lkprocess_lib_a A)
lkprocess64_fixture_lib(lkprocess_lib_b B)
lkprocess64_fixture_lib(lkprocess_lib_fail F LKPROCESS_FAIL)
lkprocess64_fixture_lib(lkprocess_lib_noexport N LKPROCESS_NO_EXPORT)
latchkit64_add_test(latchkit64_process_tests SOURCES process64_test.cpp LIBS Latchkit)
add_dependencies(latchkit64_process_tests latchkit64_beside_tests lkprocess_tls_probe lkprocess_lib_a
  lkprocess_lib_b lkprocess_lib_fail lkprocess_lib_noexport)
