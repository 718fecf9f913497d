# Mistakes in a kind's tables that must not compile: each
# compile_fail/NAME.cpp builds as it stands and fails with P7_BAD defined,
# with the message its first line expects (check_compile_fail.cmake).
# Native builds only: what the static_asserts see is the same on every target.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
file(GLOB _p7_compile_fail CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/compile_fail/*.cpp")
foreach(_source IN LISTS _p7_compile_fail)
  get_filename_component(_name "${_source}" NAME_WE)
  file(STRINGS "${_source}" _expect LIMIT_COUNT 1 REGEX "^// expect: ")
  string(REPLACE "// expect: " "" _expect "${_expect}")
  foreach(_variant good bad)
    set(_target compile_fail_${_name}_${_variant})
    add_library(${_target} OBJECT EXCLUDE_FROM_ALL "${_source}")
    target_link_libraries(${_target} PRIVATE device)
    if(_variant STREQUAL "bad")
      target_compile_definitions(${_target} PRIVATE P7_BAD)
    endif()
  endforeach()
  add_test(NAME compile_fail.${_name}
    COMMAND "${CMAKE_COMMAND}" "-DBUILD=${PROJECT_BINARY_DIR}" "-DNAME=${_name}" "-DEXPECT=${_expect}"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_compile_fail.cmake")
  # Each builds in the one build tree, which two makes at once could race on.
  set_tests_properties(compile_fail.${_name} PROPERTIES TIMEOUT 120 LABELS inproc
    RESOURCE_LOCK build_tree)
endforeach()
