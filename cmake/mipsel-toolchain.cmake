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
set(_p7_libdir "${P7_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu")

# The cross libc lives in the compiler's own tree; only the packages' files
# come from the unpacked sysroot, so it is a find root, not --sysroot.
set(CMAKE_FIND_ROOT_PATH "${P7_MIPSEL_SYSROOT}" /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the sysroot, not for this machine.
set(ENV{PKG_CONFIG_LIBDIR} "${_p7_libdir}/pkgconfig:${P7_MIPSEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${P7_MIPSEL_SYSROOT}")

# Transitive libraries (Boost's atomic, chrono) are found at link time here.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_p7_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_p7_libdir}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_p7_libdir}")

# Programs and the plug-in find the sysroot's libraries through the
# emulator's library path. No build RUNPATH: it would name this machine's
# sysroot (CMake ends it with an empty entry, the current folder to the
# loader) in a library that may be copied to a unit as it is.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-mipsel -L /usr/mipsel-linux-gnu -E "LD_LIBRARY_PATH=${_p7_libdir}")
set(CMAKE_SKIP_BUILD_RPATH ON)
