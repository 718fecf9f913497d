# p7_check_fp_abi(target): after each link of a MIPS shared object, every
# object file that went into it must have the library's floating-point ABI.
# ld only warns when, say, soft-float objects meet the hard-float start files
# of a sysroot without a soft-float multilib; it marks the library hard-float
# and the library loads, passing float arguments in the wrong registers. The
# check reads the link map, fails the build and removes the library.
function(p7_check_fp_abi target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
    return()
  endif()
  if(CMAKE_READELF)
    set(readelf "${CMAKE_READELF}")
  else()
    find_program(P7_READELF NAMES readelf REQUIRED)
    set(readelf "${P7_READELF}")
  endif()
  # The map names objects relative to the folder the link runs in.
  get_target_property(link_dir ${target} BINARY_DIR)
  set(map "$<TARGET_FILE:${target}>.map")
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DREADELF=${readelf}" "-DLIBRARY=$<TARGET_FILE:${target}>"
            "-DMAP=${map}" -P "${PROJECT_SOURCE_DIR}/cmake/check_fp_abi.cmake"
    WORKING_DIRECTORY "${link_dir}"
    COMMENT "Checking the FP ABI of every object in ${target}"
    VERBATIM)
endfunction()
