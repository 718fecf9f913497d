# How the meter's tests differ from a kind's test that links its device
# (read by tests/kinds.cmake, by test name). Most load the built power_7kq.so
# as the controller does and link no device code of their own, only the
# stand-in host; the record and frame logic is tested on its own tables.
set(power_7kq_record_test_LIBS power_7kq_kind)
foreach(_test plugin_load frame settings lookup threads alloc symtab)
  set(power_7kq_${_test}_test_PLUGIN ON)
endforeach()
set(power_7kq_threads_test_LIBS Threads::Threads)
set(power_7kq_alloc_test_LIBS p7_alloc_counter)
# Every value query reads the local clock.
set(power_7kq_lookup_test_CLOCK_TESTS "*")
