# Cross-compiles for the controller: Debian's mipsel (MIPS32r2, o32,
# little-endian) with g++-mipsel-linux-gnu, against the sysroot of Debian's
# mipsel packages that scripts/mipsel-sysroot prepares. Tests run under
# qemu-mipsel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# The target's strip whichever compiler builds: for clang CMake takes
# llvm-strip where the llvm package is installed, else this machine's own
# strip, which cannot read a MIPS file.
set(CMAKE_STRIP /usr/bin/mipsel-linux-gnu-strip CACHE FILEPATH "strip of the target's binutils")

get_filename_component(_p7_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(P7_MIPSEL_SYSROOT "${_p7_root}/build/sysroot-mipsel" CACHE PATH
    "Debian mipsel -dev packages unpacked by scripts/mipsel-sysroot")
# Configure checks build with the same sysroot as the project.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES P7_MIPSEL_SYSROOT)
if(NOT EXISTS "${P7_MIPSEL_SYSROOT}/usr/include/jsoncpp/json/value.h")
  message(FATAL_ERROR "no mipsel sysroot at ${P7_MIPSEL_SYSROOT}: run scripts/mipsel-sysroot "
    "(scripts/mipsel-oldabi-sysroot for the mipsel-oldabi preset)")
endif()
set(_p7_libc_root /usr/mipsel-linux-gnu)
set(_p7_emulator qemu-mipsel)
set(_p7_link_flags "")
include("${CMAKE_CURRENT_LIST_DIR}/mipsel-sysroot.cmake")
