# p7_add_test(NAME name SOURCES a.cpp... [LIBS lib...] [TIMEOUT seconds]
#             [CLOCK_TESTS filter] [LABEL label])
# One GoogleTest executable per topic, linked with the stand-in host and
# registered test by test. Discovery runs when CTest does, through the
# cross-compiling emulator when there is one.
#   TIMEOUT      seconds each of its tests may take, default 60: enough for
#                any test of a topic under qemu-mipsel or the sanitizers, so
#                that a test caught in a loop ends soon. Give more only to a
#                topic that needs it, from its time in the slowest build.
#   CLOCK_TESTS  a GoogleTest filter of the tests that read the local clock.
#                They are registered once more under each of two zones far
#                from UTC, UTC+14 and UTC+05:30 (POSIX TZ strings: no tzdata
#                needed), named with a suffix @UTC+14 and @UTC+0530, so that
#                reading UTC instead of local time cannot pass.
#   LABEL        the CTest label of its tests, for `ctest -L`: inproc (the
#                default: in-process tests), e2e (real processes) or deploy.
include(GoogleTest)

# The test programs' common headers, precompiled. Most programs are one
# source, for which a header of its own would cost as much as it saves:
# they share one, compiled in p7_test_pch, a program with their libraries
# and flags (only the <name>_EXPORTS each defines is not in it, and an added
# macro leaves a precompiled header valid). A program of several sources,
# whose libraries may bring definitions of their own, precompiles its own.
set(_p7_test_pch_headers
  <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <cstring> <functional> <map> <memory>
  <sstream> <stdexcept> <string> <vector> <boost/date_time/posix_time/posix_time_types.hpp>
  <json/json.h>)
function(_p7_test_pch target)
  list(LENGTH ARGN sources)
  if(sources GREATER 1)
    target_precompile_headers(${target} PRIVATE ${_p7_test_pch_headers})
    return()
  endif()
  if(NOT TARGET p7_test_pch)
    add_executable(p7_test_pch "${PROJECT_SOURCE_DIR}/tests/support/pch_main.cpp")
    target_link_libraries(p7_test_pch PRIVATE host test_support GTest::gtest_main)
    _p7_test_flags(p7_test_pch)
    target_precompile_headers(p7_test_pch PRIVATE ${_p7_test_pch_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM p7_test_pch)
endfunction()

# A test program's own code is compiled for debugging, not for speed: -Og
# with line tables (enough for a failure's backtrace) takes half the time of
# -O2 -g, and the suite is built six times. What it tests (the plug-ins, the
# device and host libraries, the tools) keeps its build's flags, being
# compiled in its own targets.
function(_p7_test_flags target)
  p7_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og> -g1)
endfunction()

function(p7_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;CLOCK_TESTS;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL inproc)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # host directly: object files reach only the targets that link them.
  target_link_libraries(${T_NAME} PRIVATE host test_support ${T_LIBS} GTest::gtest_main)
  _p7_test_flags(${T_NAME})
  _p7_test_pch(${T_NAME} ${T_SOURCES})
  # The plug-in resolves the host operations from the test program.
  set_target_properties(${T_NAME} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_LABEL})
  if(T_CLOCK_TESTS)
    set(labels UTC+14 UTC+0530)
    set(zones "<+14>-14" "<+0530>-5:30")
    foreach(label zone IN ZIP_LISTS labels zones)
      gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${T_CLOCK_TESTS}" TEST_SUFFIX "@${label}"
        PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_LABEL} ENVIRONMENT "TZ=${zone}")
    endforeach()
  endif()
endfunction()
