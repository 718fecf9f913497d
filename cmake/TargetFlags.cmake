# P7_TARGET_FLAGS: the unit's CPU and floating-point ABI, given to every
# compile and link of the build (try_compile checks included), for example
#   -DP7_TARGET_FLAGS="-march=mips32 -msoft-float"
#   -DP7_TARGET_FLAGS="-march=mips32r2 -mnan=2008"
# A vendor SDK's toolchain file usually sets these itself; leave it empty then.
set(P7_TARGET_FLAGS "" CACHE STRING
    "Target CPU and ABI flags for every compile and link (-march=, -mtune=, -msoft-float, -mnan=2008, ...)")
if(NOT P7_TARGET_FLAGS STREQUAL "")
  string(APPEND CMAKE_CXX_FLAGS " ${P7_TARGET_FLAGS}")
  message(STATUS "target flags: ${P7_TARGET_FLAGS}")
endif()
