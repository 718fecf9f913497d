# cmake -DNM=<nm> -DLIBRARY=<power_7kq.so> -DPROCESSOR=<target processor> -P check_exports.cmake
#
# The plug-in defines get_providers and no other dynamic symbol of its own;
# the host operations it calls are undefined in it, to be resolved from the
# program that loads it; and it is an ELF shared object for the target.
foreach(var NM LIBRARY PROCESSOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# ELF header: magic, class, data encoding, then e_type and e_machine (LE).
file(READ "${LIBRARY}" header LIMIT 20 HEX)
string(SUBSTRING "${header}" 0 8 magic)
string(SUBSTRING "${header}" 8 2 elf_class)
string(SUBSTRING "${header}" 10 2 elf_data)
string(SUBSTRING "${header}" 32 4 elf_type)
string(SUBSTRING "${header}" 36 4 elf_machine)
if(NOT magic STREQUAL "7f454c46")
  message(FATAL_ERROR "${LIBRARY} is not an ELF file (${magic})")
endif()
if(NOT elf_type STREQUAL "0300")
  message(FATAL_ERROR "${LIBRARY} is not a shared object (e_type ${elf_type})")
endif()
if(PROCESSOR MATCHES "^mips")
  if(NOT elf_class STREQUAL "01" OR NOT elf_data STREQUAL "01" OR NOT elf_machine STREQUAL "0800")
    message(FATAL_ERROR "${LIBRARY} is not an ELF 32-bit LSB MIPS object "
      "(class ${elf_class}, data ${elf_data}, machine ${elf_machine})")
  endif()
endif()

execute_process(COMMAND "${NM}" -D "${LIBRARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} -D failed (${result}): ${errors}")
endif()

# Lines are "[address] type name[@version]". Upper-case types other than U
# are global or weak definitions; lower-case ones are local (MIPS lists some)
# or undefined weak references, and are not the library's interface.
set(defined "")
set(undefined "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_2}")
  if(type STREQUAL "U")
    list(APPEND undefined "${name}")
  elseif(type MATCHES "^[A-Z]$")
    list(APPEND defined "${name}")
  endif()
endforeach()

if(NOT defined STREQUAL "get_providers")
  message(FATAL_ERROR "the library must define get_providers and nothing else; it defines: ${defined}")
endif()

# Host operations (mangled-name prefixes; parameter encodings vary by target).
set(host_operations
  "_ZN11QTXSPDeviceC[12]Ev"                  # QTXSPDevice::QTXSPDevice()
  "_ZN10QTXVDevice6SendSPE"
  "_ZN10QTXVDevice13CheckAOReportE"
  "_ZN10QTXVDevice14CheckThresholdE"
  "_ZN10QTXVDevice21DoBatchCheckThresholdE"
  "_ZN10QTXVDevice17SaveDeviceHistoryE"
  "_ZN10QTXVDevice11InitSettingE"
  "_Z9get_ttimeN5boost10posix_time5ptimeE"
  "_ZN11QTXSPDevice5ResetEv")
set(missing "")
foreach(operation IN LISTS host_operations)
  set(found FALSE)
  foreach(name IN LISTS undefined)
    if(name MATCHES "^${operation}")
      set(found TRUE)
      break()
    endif()
  endforeach()
  if(NOT found)
    list(APPEND missing "${operation}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "host operations not left undefined (linked in, or not called): ${missing}")
endif()

list(LENGTH host_operations count)
message(STATUS "${LIBRARY}: defines get_providers only; ${count} host operations undefined")
