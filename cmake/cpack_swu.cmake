# Run by cpack after each package (CPACK_POST_BUILD_SCRIPTS): once the .deb
# is made, the .swu of the same build beside it, signed by P7_SWU_KEY and
# P7_SWU_CERT, unsigned with P7_SWU_UNSIGNED=1, else none, as it says.
if(NOT DEFINED CPACK_PACKAGE_FILES OR NOT CPACK_PACKAGE_FILES MATCHES "\\.deb(;|$)")
  return()
endif()
if(NOT "$ENV{P7_SWU_KEY}" STREQUAL "" AND NOT "$ENV{P7_SWU_CERT}" STREQUAL "")
  set(_p7_swu_mode "")
elseif("$ENV{P7_SWU_UNSIGNED}" STREQUAL "1")
  set(_p7_swu_mode "--unsigned")
else()
  message(STATUS "no P7_SWU_KEY and P7_SWU_CERT: no .swu made (P7_SWU_UNSIGNED=1 makes an unsigned one)")
  return()
endif()
# Into the folder the packages go to (CPACK_PACKAGE_FILES are still in
# cpack's own until it ends).
execute_process(COMMAND "${CPACK_P7_MAKE_SWU}" ${_p7_swu_mode} "${CPACK_P7_BUILD_DIR}" "${CPACK_PACKAGE_DIRECTORY}"
  RESULT_VARIABLE _p7_status)
if(NOT _p7_status EQUAL 0)
  message(FATAL_ERROR "make-swu could not make the .swu")
endif()
