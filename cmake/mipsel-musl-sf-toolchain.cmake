# Cross-compiles for units with a musl soft-float userland (MIPS32r2, o32,
# little-endian, loader ld-musl-mipsel-sf.so.1) with the project's own
# toolchain (scripts/musl-toolchain), against the dependencies that
# scripts/mipsel-musl-sysroot builds with it. Soft float, the ISA and the ABI
# are the compiler's defaults. Tests run under qemu-mipsel on a 24Kc, a CPU
# without an FPU, where any float instruction stops the program.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
# The folder the dependencies' packages are unpacked in, as in Debian's sysroot.
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

get_filename_component(_p7_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(P7_MUSL_TOOLCHAIN "${_p7_root}/build/toolchains/mipsel-musl-sf" CACHE PATH
    "the mipsel-linux-musl toolchain that scripts/musl-toolchain builds")
set(P7_MIPSEL_SYSROOT "${_p7_root}/build/sysroot-mipsel-musl-sf" CACHE PATH
    "the dependencies that scripts/mipsel-musl-sysroot builds with it")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES P7_MUSL_TOOLCHAIN P7_MIPSEL_SYSROOT)
if(NOT EXISTS "${P7_MIPSEL_SYSROOT}/usr/include/jsoncpp/json/value.h"
   OR NOT EXISTS "${P7_MUSL_TOOLCHAIN}/bin/mipsel-linux-musl-g++")
  message(FATAL_ERROR "no musl toolchain at ${P7_MUSL_TOOLCHAIN} or no sysroot at "
    "${P7_MIPSEL_SYSROOT}: run scripts/mipsel-musl-sysroot")
endif()
set(_p7_bin "${P7_MUSL_TOOLCHAIN}/bin/mipsel-linux-musl-")
set(_p7_libc_root "${P7_MUSL_TOOLCHAIN}/mipsel-linux-musl")
set(CMAKE_C_COMPILER "${_p7_bin}gcc")
set(CMAKE_CXX_COMPILER "${_p7_bin}g++")
set(CMAKE_STRIP "${_p7_bin}strip" CACHE FILEPATH "strip of the target's binutils")
set(CMAKE_READELF "${_p7_bin}readelf" CACHE FILEPATH "readelf of the target's binutils")

# The compiler has musl in its own tree. A build id in every link, as
# Debian's GCC gives by default: the release note, the manifest and devhost
# name a build by it. Tests run on a CPU without an FPU.
set(_p7_emulator qemu-mipsel -cpu 24Kc)
set(_p7_link_flags "-Wl,--build-id")
include("${CMAKE_CURRENT_LIST_DIR}/mipsel-sysroot.cmake")
