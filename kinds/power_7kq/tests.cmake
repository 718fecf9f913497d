# The meter plug-in. The record and frame logic is tested on its own; every
# other test loads the built power_7kq.so as the controller does and links no
# device code of its own, only the stand-in host.
p7_add_test(NAME meter_record_test SOURCES meter_record_test.cpp LIBS power_7kq_kind)

set(_p7_plugin_tests
  plugin_load_test
  meter_frame_test
  meter_settings_test
  meter_lookup_test
  meter_threads_test)
# The counting operator new cannot sit beside ThreadSanitizer's own.
if(NOT P7_SANITIZE_THREAD)
  list(APPEND _p7_plugin_tests meter_alloc_test)
endif()
# Every value query reads the local clock.
set(_p7_clock_tests_meter_lookup_test "*")
foreach(_test IN LISTS _p7_plugin_tests)
  p7_add_test(NAME ${_test} SOURCES ${_test}.cpp CLOCK_TESTS "${_p7_clock_tests_${_test}}")
  add_dependencies(${_test} power_7kq)
  if(P7_SANITIZE)
    # The tests view the plug-in's devices as Power7kq to read its members;
    # that class's type_info is private to the plug-in, so the vptr check
    # cannot be linked here. The plug-in itself keeps every check.
    target_compile_options(${_test} PRIVATE -fno-sanitize=vptr)
  endif()
endforeach()
if(TARGET meter_alloc_test)
  target_link_libraries(meter_alloc_test PRIVATE p7_alloc_counter)
endif()
find_package(Threads REQUIRED)
target_link_libraries(meter_threads_test PRIVATE Threads::Threads)

# The library's static symbol table, read by the test from the file.
p7_add_test(NAME meter_symtab_test SOURCES meter_symtab_test.cpp)
add_dependencies(meter_symtab_test power_7kq)
