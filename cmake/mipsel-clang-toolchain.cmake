# The mipsel cross build with clang instead of GCC: the same target, sysroot
# and emulator as mipsel-toolchain.cmake, and the same C++ runtime. clang
# finds the libstdc++ headers, start files and binutils of
# g++-mipsel-linux-gnu by its target triple.
include("${CMAKE_CURRENT_LIST_DIR}/mipsel-toolchain.cmake")

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET mipsel-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET mipsel-linux-gnu)
