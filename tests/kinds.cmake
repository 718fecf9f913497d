# Every kind's own tests, from its folder: each kinds/NAME/*_test.cpp is a
# program NAME_<file> linking the kind's device, so that a kind touches only
# its folder.
foreach(_kind IN LISTS P7_PLUGINS)
  file(GLOB _kind_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/kinds/${_kind}/*_test.cpp")
  foreach(_source IN LISTS _kind_tests)
    get_filename_component(_stem "${_source}" NAME_WE)
    p7_add_test(NAME ${_kind}_${_stem} SOURCES "${_source}" LIBS ${_kind}_device)
    # A kind folder is analysed by scripts/check-static, whose clang-tidy
    # cannot read GCC's precompiled header.
    set_source_files_properties("${_source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endforeach()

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
