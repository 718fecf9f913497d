# cmake -DLIBRARY= -DSTRIP= -DPYTHON= -DELF_INFO= -DOUT= -P write_manifest.cmake
# Writes OUT, the manifest of LIBRARY once stripped (see Manifest.cmake).
get_filename_component(_name "${LIBRARY}" NAME)
set(_stripped "${OUT}.stripped")
file(COPY_FILE "${LIBRARY}" "${_stripped}")
execute_process(COMMAND "${STRIP}" "${_stripped}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${STRIP} could not strip a copy of ${LIBRARY}")
endif()
file(SIZE "${_stripped}" _size)
file(SHA256 "${_stripped}" _sha256)
execute_process(COMMAND "${PYTHON}" "${ELF_INFO}" release "${_stripped}"
  OUTPUT_VARIABLE _release RESULT_VARIABLE _status OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE "${_stripped}")
# "RELEASE BUILD_ID", each None where the library has none.
if(NOT _status EQUAL 0 OR NOT _release MATCHES "^([^ \n]+) ([0-9a-f]+)$")
  message(FATAL_ERROR "${LIBRARY} has no release note and build id that elf-info reads: ${_release}")
endif()
set(_text "# ${_name} as it ships; install-plugin checks a copy against it\n")
string(APPEND _text "name ${_name}\nsize ${_size}\nsha256 ${_sha256}\n")
string(APPEND _text "release ${CMAKE_MATCH_1}\nbuild-id ${CMAKE_MATCH_2}\n")
file(WRITE "${OUT}.new" "${_text}")
file(RENAME "${OUT}.new" "${OUT}")
