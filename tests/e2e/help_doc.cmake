# A doc's copy of a tool's --help, between the lines
#   <!-- NAME --help: begin -->  and  <!-- NAME --help: end -->
# must be what the tool prints, in a ```text fence, so that --help stays the
# one source. With P7_UPDATE_DOCS=1 in the environment it writes the tool's
# text there instead (scripts/update-docs), replacing the doc by rename.
#   cmake -DTOOL=path -DNAME=devhost -DDOC=docs/desk-tools.md -DBUILD=build/native -P help_doc.cmake
foreach(_var TOOL NAME DOC BUILD)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "help_doc.cmake needs -D${_var}=")
  endif()
endforeach()

execute_process(COMMAND "${TOOL}" --help
  OUTPUT_VARIABLE _help ERROR_VARIABLE _errors RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help exited with ${_status}: ${_errors}")
endif()
if(NOT _help MATCHES "\n$")
  string(APPEND _help "\n")
endif()

set(_begin_line "<!-- ${NAME} --help: begin -->")
set(_begin "${_begin_line}\n")
set(_end "<!-- ${NAME} --help: end -->")
file(READ "${DOC}" _doc)
string(FIND "${_doc}" "${_begin}" _at)
string(FIND "${_doc}" "${_begin}" _last REVERSE)
string(FIND "${_doc}" "\n${_end}" _stop)
if(_at LESS 0 OR _stop LESS _at OR NOT _at EQUAL _last)
  message(FATAL_ERROR "${DOC}: wants one line '${_begin_line}' and a later '${_end}'")
endif()
string(LENGTH "${_begin}" _length)
math(EXPR _from "${_at} + ${_length}")
math(EXPR _length "${_stop} + 1 - ${_from}")
string(SUBSTRING "${_doc}" ${_from} ${_length} _copy)
set(_wanted "```text\n${_help}```\n")
if(_copy STREQUAL _wanted)
  return()
endif()

if("$ENV{P7_UPDATE_DOCS}" STREQUAL "1")
  string(SUBSTRING "${_doc}" 0 ${_from} _head)
  math(EXPR _tail_at "${_stop} + 1")
  string(SUBSTRING "${_doc}" ${_tail_at} -1 _tail)
  file(WRITE "${DOC}.new" "${_head}${_wanted}${_tail}")
  file(RENAME "${DOC}.new" "${DOC}")
  message(STATUS "${DOC}: wrote ${NAME} --help")
  return()
endif()

find_program(_diff diff)
if(_diff)
  string(RANDOM LENGTH 8 _tag)
  set(_dir "${BUILD}/help_doc-${NAME}-${_tag}")
  file(WRITE "${_dir}/doc" "${_copy}")
  file(WRITE "${_dir}/${NAME}--help" "${_wanted}")
  # Straight to standard output: message() would rewrap the lines.
  execute_process(COMMAND "${_diff}" -u --label "${DOC}" --label "${NAME} --help"
    doc "${NAME}--help" WORKING_DIRECTORY "${_dir}")
  file(REMOVE_RECURSE "${_dir}")
endif()
message(FATAL_ERROR "${DOC}: its copy of '${NAME} --help' is not what ${TOOL} "
  "prints. Regenerate it: scripts/update-docs ${BUILD}")
