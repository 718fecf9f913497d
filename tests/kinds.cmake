# Every kind's own tests, from its folder: each kinds/NAME/*_test.cpp is a
# program NAME_<file> linking the kind's device, so that a kind touches only
# its folder. An optional kinds/NAME/tests.cmake says, by test name, where a
# test differs:
#   <test>_LIBS         what it links in place of the kind's device
#   <test>_PLUGIN       it loads the built NAME.so as the controller does and
#                       links no device code (the plug-in must be built first)
#   <test>_CLOCK_TESTS  the GoogleTest filter of its tests that read the clock
# A test that links the counting operator new (p7_alloc_counter) is left out
# of the ThreadSanitizer build, whose runtime defines its own.
find_package(Threads REQUIRED)
foreach(_kind IN LISTS P7_PLUGINS)
  include("${PROJECT_SOURCE_DIR}/kinds/${_kind}/tests.cmake" OPTIONAL)
  file(GLOB _kind_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/kinds/${_kind}/*_test.cpp")
  foreach(_source IN LISTS _kind_tests)
    get_filename_component(_stem "${_source}" NAME_WE)
    set(_test ${_kind}_${_stem})
    if(DEFINED ${_test}_LIBS)
      set(_libs ${${_test}_LIBS})
    elseif(${_test}_PLUGIN)
      set(_libs "")
    else()
      set(_libs ${_kind}_device)
    endif()
    if(P7_SANITIZE_THREAD AND "p7_alloc_counter" IN_LIST _libs)
      continue()
    endif()
    p7_add_test(NAME ${_test} SOURCES "${_source}" LIBS ${_libs}
      CLOCK_TESTS "${${_test}_CLOCK_TESTS}")
    if(${_test}_PLUGIN)
      add_dependencies(${_test} ${_kind})
      if(P7_SANITIZE)
        # The test views the plug-in's devices as the kind's class to read
        # its members; that class's type_info is private to the plug-in, so
        # the vptr check cannot be linked here. The plug-in keeps every check.
        target_compile_options(${_test} PRIVATE -fno-sanitize=vptr)
      endif()
    endif()
    # A kind folder is analysed by scripts/check-static, whose clang-tidy
    # cannot read GCC's precompiled header.
    set_source_files_properties("${_source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endforeach()

# Every kind's frame through the encode and decode steps of its description.
p7_add_test(NAME kind_frames_test SOURCES kind_frames_test.cpp)

# kinds.py, through which the scripts read the build's kinds.json: what it
# refuses, and every fact of this build's description read back.
if(TARGET kinds_json)
  add_test(NAME kinds_py COMMAND "${PROJECT_SOURCE_DIR}/scripts/lib/test_kinds.py" "${PROJECT_BINARY_DIR}")
  set_tests_properties(kinds_py PROPERTIES LABELS e2e TIMEOUT 120)
endif()

# The kinds' facts in README.md, DEVELOPERS.md and docs/ are what this
# build's kinds.json says (scripts/update-docs writes them); kind_docs.py
# itself on a small tree of its test's own.
if(TARGET kinds_json AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME kind_docs COMMAND "${P7_PYTHON3}" "${PROJECT_SOURCE_DIR}/scripts/lib/kind_docs.py"
    check "${PROJECT_BINARY_DIR}")
  add_test(NAME kind_docs_py COMMAND "${P7_PYTHON3}" "${PROJECT_SOURCE_DIR}/scripts/lib/test_kind_docs.py")
  set_tests_properties(kind_docs kind_docs_py PROPERTIES LABELS e2e TIMEOUT 60)
endif()
