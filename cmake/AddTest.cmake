# p7_add_test(NAME name SOURCES a.cpp... [LIBS lib...])
# One GoogleTest executable per topic, linked with the stand-in host and
# registered test by test. Discovery runs when CTest does, through the
# cross-compiling emulator when there is one.
include(GoogleTest)

function(p7_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # qtx_host directly: object files reach only the targets that link them.
  target_link_libraries(${T_NAME} PRIVATE qtx_host p7_test_support ${T_LIBS} GTest::gtest_main)
  p7_warnings(${T_NAME})
  # The plug-in resolves the host operations from the test program.
  set_target_properties(${T_NAME} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
