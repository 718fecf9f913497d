# cmake -DREADELF=<readelf> -DLIBRARY=<lib.so> -DMAP=<ld -Map file> -P check_fp_abi.cmake
#
# Compares the floating-point ABI of every object file that the link map
# says went into LIBRARY (plain objects and archive members: the project's,
# the start files, libgcc's) with the ABI that ld wrote into LIBRARY. On a
# mismatch it names each object, removes LIBRARY so that no such library is
# left to install, and fails. Run from the folder the link ran in.
#
# The ABI is readelf -A's "FP ABI" (the .MIPS.abiflags a loader reads), or
# its Tag_GNU_MIPS_ABI_FP where an object has no abiflags. An object agrees
# with the library when both say the same, when it uses no floating point
# ("Hard or soft float", or no attribute at all), or when it is FPXX ("Any
# FPU") in a library of any double-precision hard-float mode.
cmake_minimum_required(VERSION 3.25)
foreach(var READELF LIBRARY MAP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_fp_abi: ${var} is not set")
  endif()
endforeach()

set(any_fp "Hard or soft float")
set(fpxx "Hard float (32-bit CPU, Any FPU)")
set(double_modes
  "Hard float (double precision)"
  "Hard float (32-bit CPU, 64-bit FPU)"
  "Hard float compat (32-bit CPU, 64-bit FPU)"
  "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)")

# Ends one member in fp_abis: the abiflags are what a loader reads, the tag
# stands in where an object has none.
macro(finish_member)
  list(APPEND names "${member}")
  if(NOT flags STREQUAL "")
    list(APPEND abis "${flags}")
  elseif(NOT tag STREQUAL "")
    list(APPEND abis "${tag}")
  else()
    list(APPEND abis "none")  # an empty entry would vanish from the list
  endif()
endmacro()

# readelf -A of FILE, one list entry per member ("" for a plain object), in
# OUT_NAMES and OUT_ABIS, the ABI "none" where the member has no attribute.
function(fp_abis file out_names out_abis)
  execute_process(COMMAND "${READELF}" -A "${file}"
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "check_fp_abi: ${READELF} -A ${file} failed: ${errors}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  set(abis "")
  set(member "")
  set(tag "")
  set(flags "")
  set(started FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^File: .*\\(([^()]+)\\)$")
      if(started)
        finish_member()
      endif()
      set(member "${CMAKE_MATCH_1}")
      set(tag "")
      set(flags "")
      set(started TRUE)
    elseif(line MATCHES "^ *Tag_GNU_MIPS_ABI_FP: (.*)$")
      set(tag "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^FP ABI: (.*)$")
      set(flags "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  finish_member()
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_abis} "${abis}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_fp_abi: no library ${LIBRARY}")
endif()
if(NOT EXISTS "${MAP}")
  message(FATAL_ERROR "check_fp_abi: no link map ${MAP}")
endif()
fp_abis("${LIBRARY}" names library_abi)
if(library_abi STREQUAL "none")
  message(FATAL_ERROR "check_fp_abi: ${LIBRARY} carries no FP ABI attribute")
endif()

# The map lists plain inputs as "LOAD <path>" and the archive members that
# the link took, at the start of a line, as "<archive>(<member>)".
file(STRINGS "${MAP}" map_lines)
set(objects "")
set(archives "")
foreach(line IN LISTS map_lines)
  if(line MATCHES "^LOAD (.+\\.o)$")
    list(APPEND objects "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ (]+\\.a)\\(([^()]+)\\)")
    list(APPEND archives "${CMAKE_MATCH_1}")
    list(APPEND "members_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES objects)
list(REMOVE_DUPLICATES archives)
if(NOT objects)
  message(FATAL_ERROR "check_fp_abi: no object files in ${MAP}")
endif()

set(mismatches "")
set(checked 0)
macro(compare what abi)
  math(EXPR checked "${checked} + 1")
  if(NOT "${abi}" STREQUAL library_abi AND NOT "${abi}" STREQUAL "none"
     AND NOT "${abi}" STREQUAL any_fp
     AND NOT ("${abi}" STREQUAL fpxx AND library_abi IN_LIST double_modes))
    list(APPEND mismatches "  ${what}: ${abi}")
  endif()
endmacro()

foreach(object IN LISTS objects)
  fp_abis("${object}" names abis)
  compare("${object}" "${abis}")
endforeach()
foreach(archive IN LISTS archives)
  fp_abis("${archive}" names abis)
  foreach(member IN LISTS members_${archive})
    list(FIND names "${member}" at)
    if(at LESS 0)
      message(FATAL_ERROR "check_fp_abi: ${READELF} -A shows no ${member} in ${archive}")
    endif()
    list(GET abis ${at} abi)
    compare("${archive}(${member})" "${abi}")
  endforeach()
endforeach()

if(mismatches)
  string(REPLACE ";" "\n" listing "${mismatches}")
  file(REMOVE "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY}: FP ABI mismatch. ld marked the library "
    "'${library_abi}', but these objects in it have another ABI:\n${listing}\n"
    "Their float arguments would travel in the wrong registers. Build every object "
    "for the unit's FP ABI (P7_TARGET_FLAGS, or the SDK's toolchain file) against a "
    "sysroot whose start files and libgcc have it too. The library was removed.")
endif()
message(STATUS "${LIBRARY}: ${checked} objects, FP ABI '${library_abi}'")
