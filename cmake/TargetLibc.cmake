# The C library and float mode of the units this build is for, from what its
# compiler says of itself, so that a vendor SDK's toolchain file is read as
# well as the project's own:
#   P7_TARGET_LIBC    glibc or musl (a target triple ending in -musl)
#   P7_TARGET_FLOAT   hard or soft (__mips_soft_float, with P7_TARGET_FLAGS)
# The package's name and the deploy checks follow from them.
set(_p7_target "")
if(CMAKE_CXX_COMPILER_TARGET)  # clang: the target it is given, not its own
  set(_p7_target "--target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${_p7_target} -dumpmachine
  OUTPUT_VARIABLE _p7_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_p7_machine MATCHES "-musl")
  set(P7_TARGET_LIBC musl)
else()
  set(P7_TARGET_LIBC glibc)
endif()
separate_arguments(_p7_flags UNIX_COMMAND "${P7_TARGET_FLAGS}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${_p7_target} ${_p7_flags} -dM -E -x c++ /dev/null
  OUTPUT_VARIABLE _p7_macros)
if(_p7_macros MATCHES "#define __mips_soft_float 1")
  set(P7_TARGET_FLOAT soft)
else()
  set(P7_TARGET_FLOAT hard)
endif()
