# The fuzz targets' seed corpora, replayed natively (no libFuzzer needed): one
# test per target, each input once through the target, under the sanitizers
# in the asan preset. scripts/check-fuzz runs the fuzzer itself.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
foreach(_target process load_from_cache init_setting get_value)
  add_executable(fuzz_replay_${_target} fuzz/fuzz_${_target}.cpp fuzz/replay_main.cpp)
  target_include_directories(fuzz_replay_${_target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(fuzz_replay_${_target} PRIVATE power_7kq_device host)
  p7_warnings(fuzz_replay_${_target})
  file(GLOB _inputs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_target}/*")
  add_test(NAME fuzz_corpus.${_target} COMMAND fuzz_replay_${_target} ${_inputs})
  set_tests_properties(fuzz_corpus.${_target} PROPERTIES TIMEOUT 60 LABELS inproc)
endforeach()
