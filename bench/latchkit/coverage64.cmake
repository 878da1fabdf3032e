# The 64-bit tree's hook-coverage benchmark (included from the top-level
# CMakeLists.txt there): run by hand with /usr/lib/wine/wine64 in the test
# prefix, from build/x64/test-bin.
add_executable(latchkit64_coverage ${CMAKE_CURRENT_LIST_DIR}/coverage64.cpp)
target_link_libraries(latchkit64_coverage PRIVATE Latchkit pacemark_test_options)
add_dependencies(latchkit64_coverage latchkit64_beside_tests)
