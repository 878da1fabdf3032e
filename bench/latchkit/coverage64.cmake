# The 64-bit tree's benchmarks: hook coverage, and latchkit_bench (included from the top-level
# CMakeLists.txt there): run by hand with /usr/lib/wine/wine64 in the test
# prefix, from build/x64/test-bin.
add_executable(latchkit64_coverage ${CMAKE_CURRENT_LIST_DIR}/coverage64.cpp)
target_link_libraries(latchkit64_coverage PRIVATE Latchkit pacemark_test_options)
add_dependencies(latchkit64_coverage latchkit64_beside_tests)

# The call, commit and process-start figures of latchkit_bench, 64-bit.
add_executable(latchkit64_bench ${CMAKE_CURRENT_LIST_DIR}/latchkit_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/targets64.S)
target_link_libraries(latchkit64_bench PRIVATE Latchkit pacemark_test_options)
add_executable(latchkit_bench_child ${CMAKE_CURRENT_LIST_DIR}/bench_child.c)
target_compile_options(latchkit_bench_child PRIVATE -O1 -ffreestanding -fno-stack-protector)
target_link_options(latchkit_bench_child PRIVATE -nostdlib -nostartfiles -Wl,-e,BenchChildEntry)
target_link_libraries(latchkit_bench_child PRIVATE kernel32)
add_library(latchkit_bench_lib SHARED ${CMAKE_CURRENT_LIST_DIR}/bench_lib.c)
set_target_properties(latchkit_bench_lib PROPERTIES PREFIX "")
add_dependencies(latchkit64_bench latchkit64_beside_tests latchkit_bench_child latchkit_bench_lib)
