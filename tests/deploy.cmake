# What a deployer relies on, in MIPS builds: the FP-ABI check of the link
# (cmake/check_fp_abi.cmake), scripts/unit-check and scripts/check-floor, run by deploy/deploy_test
# against shared objects and root trees that each case makes itself; where a
# root is real enough, the unit's own loader under qemu-mipsel confirms the
# answer.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
  return()
endif()

# The stand-in host compiled with the other std::string ABI, for the case of
# a controller built with another GCC generation. Linked with its references
# to the libraries (whose ABI it does not share) left open: it is never run.
get_target_property(_p7_host_sources host SOURCES)
get_target_property(_p7_host_dir host SOURCE_DIR)
list(TRANSFORM _p7_host_sources PREPEND "${_p7_host_dir}/" REGEX "^[^/]")
add_executable(deploy_other_abi_host deploy/other_abi_host.cpp ${_p7_host_sources})
target_link_libraries(deploy_other_abi_host PRIVATE framework)
target_compile_options(deploy_other_abi_host PRIVATE
  -include "${CMAKE_CURRENT_SOURCE_DIR}/deploy/other_abi.h" -O0 -g0)
target_link_options(deploy_other_abi_host PRIVATE LINKER:--unresolved-symbols=ignore-all)
set_target_properties(deploy_other_abi_host PROPERTIES ENABLE_EXPORTS ON)

# Where this build's target libraries are: the sysroot and the find roots.
set(_p7_libdirs "")
foreach(_root IN LISTS CMAKE_SYSROOT CMAKE_FIND_ROOT_PATH)
  foreach(_sub lib usr/lib lib/${CMAKE_LIBRARY_ARCHITECTURE} usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
    if(IS_DIRECTORY "${_root}/${_sub}")
      list(APPEND _p7_libdirs "${_root}/${_sub}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _p7_libdirs)
string(JOIN ":" _p7_libdirs ${_p7_libdirs})
if(CMAKE_CXX_COMPILER_TARGET)
  set(_p7_cxx "${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET} ${P7_TARGET_FLAGS}")
else()
  set(_p7_cxx "${CMAKE_CXX_COMPILER} ${P7_TARGET_FLAGS}")
endif()
if(TARGET devhost)
  set(_p7_host "$<TARGET_FILE:devhost>")
else()
  set(_p7_host "")
endif()
# The other string ABI's sysroot, for a unit whose jsoncpp has that ABI.
if(P7_STRING_ABI STREQUAL "old")
  set(_p7_other_libdir "${PROJECT_SOURCE_DIR}/build/sysroot-mipsel/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(_p7_other_libdir "${PROJECT_SOURCE_DIR}/build/sysroot-mipsel-oldabi/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
# The emulator alone, without its options, runs the unit's own loader.
set(_p7_qemu "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _p7_qemu)
endif()
if(CMAKE_READELF)
  set(_p7_readelf "${CMAKE_READELF}")
else()
  set(_p7_readelf readelf)
endif()

# Every case on the meter; the plug-in's own case (a unit of the build's C
# library takes it) on every other plug-in too, as deploy.CASE@NAME.
if(P7_TARGET_LIBC STREQUAL "musl")
  set(_p7_deploy_cases fp_abi_hard_object fp_abi_agrees
    unit_musl_root unit_glibc_plugin_on_musl unit_hard_float_plugin_on_musl package)
  set(_p7_own_case unit_musl_root)
else()
  set(_p7_deploy_cases
    fp_abi_soft_object fp_abi_agrees
    unit_debian unit_host_in_unit unit_missing_library unit_missing_libm unit_old_libstdcxx
    unit_other_string_abi_jsoncpp unit_musl unit_bad_loader unit_soft_float_libc
    unit_nan2008_libc unit_mips32r1_libc unit_n32_libc unit_big_endian_libc unit_other_string_abi_host
    unit_bad_input package check_floor)
  set(_p7_own_case unit_debian)
endif()
foreach(_plugin IN LISTS P7_PLUGINS)
  if(_plugin STREQUAL "power_7kq")
    set(_cases ${_p7_deploy_cases})
    set(_suffix "")
  else()
    set(_cases ${_p7_own_case})
    set(_suffix "@${_plugin}")
  endif()
  foreach(_case IN LISTS _cases)
    add_test(NAME deploy.${_case}${_suffix}
      COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/deploy/deploy_test" ${_case})
    set_tests_properties(deploy.${_case}${_suffix} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS deploy ENVIRONMENT
      "P7_SOURCE_DIR=${PROJECT_SOURCE_DIR};P7_PLUGIN=$<TARGET_FILE:${_plugin}>;P7_CXX=${_p7_cxx};P7_TARGET_LIBDIRS=${_p7_libdirs};P7_ARCH=${CMAKE_LIBRARY_ARCHITECTURE};P7_HOST=${_p7_host};P7_OTHER_ABI_HOST=$<TARGET_FILE:deploy_other_abi_host>;P7_CMAKE=${CMAKE_COMMAND};P7_READELF=${_p7_readelf};P7_STRING_ABI=${P7_STRING_ABI};P7_OTHER_ABI_LIBDIR=${_p7_other_libdir};P7_QEMU=${_p7_qemu};P7_CPACK=${CMAKE_CPACK_COMMAND};P7_BINARY_DIR=${PROJECT_BINARY_DIR};P7_LIBC=${P7_TARGET_LIBC};P7_FLOAT=${P7_TARGET_FLOAT}")
  endforeach()
endforeach()
