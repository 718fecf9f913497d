# What the mipsel toolchain files share: the dependencies unpacked in
# P7_MIPSEL_SYSROOT, the C library's root _p7_libc_root (the compiler's own
# tree, so the sysroot is a find root, not --sysroot), the emulator the tests
# run under (_p7_emulator: qemu-mipsel and its options) and the flags every
# link takes besides (_p7_link_flags). Included after those are set.
set(_p7_libdir "${P7_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu")

set(CMAKE_FIND_ROOT_PATH "${P7_MIPSEL_SYSROOT}" "${_p7_libc_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the sysroot, not for this machine.
set(ENV{PKG_CONFIG_LIBDIR} "${_p7_libdir}/pkgconfig:${P7_MIPSEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${P7_MIPSEL_SYSROOT}")

# Transitive libraries (Boost's atomic, chrono) are found at link time here.
foreach(_p7_kind EXE SHARED MODULE)
  set(CMAKE_${_p7_kind}_LINKER_FLAGS_INIT "${_p7_link_flags} -Wl,-rpath-link,${_p7_libdir}")
endforeach()

# Programs and the plug-in find the sysroot's libraries through the
# emulator's library path. No build RUNPATH: it would name this machine's
# sysroot (CMake ends it with an empty entry, the current folder to the
# loader) in a library that may be copied to a unit as it is.
set(CMAKE_CROSSCOMPILING_EMULATOR ${_p7_emulator} -L "${_p7_libc_root}"
    -E "LD_LIBRARY_PATH=${_p7_libdir}")
set(CMAKE_SKIP_BUILD_RPATH ON)
