# cmake -DBUILD=<build tree> -DNAME=<snippet> -DEXPECT=<message> -P check_compile_fail.cmake
# The snippet's good variant compiles; its bad one fails, saying EXPECT.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target compile_fail_${NAME}_good
  RESULT_VARIABLE good OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT good EQUAL 0)
  message(FATAL_ERROR "${NAME}: the good variant does not compile, so the bad one proves nothing:\n${out}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target compile_fail_${NAME}_bad
  RESULT_VARIABLE bad OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(bad EQUAL 0)
  message(FATAL_ERROR "${NAME}: the bad variant compiles; it must fail with: ${EXPECT}")
endif()
string(FIND "${out}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${NAME}: the bad variant fails, but not with \"${EXPECT}\":\n${out}")
endif()
message(STATUS "${NAME}: refused at compile time: ${EXPECT}")
