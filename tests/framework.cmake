# Framework contract, stand-in host and the generic data device.
p7_add_test(NAME framework_vtable_test SOURCES framework_vtable_test.cpp LIBS power_7kq_device)
p7_add_test(NAME framework_defaults_test SOURCES framework_defaults_test.cpp LIBS device)
p7_add_test(NAME host_ttime_test SOURCES host_ttime_test.cpp)
p7_add_test(NAME host_notes_test SOURCES host_notes_test.cpp)
p7_add_test(NAME device_round_test SOURCES device_round_test.cpp LIBS device
  CLOCK_TESTS "RoundTest.StampsTheRecordWithTheLocalTimeOfTheRound")
p7_add_test(NAME device_cache_test SOURCES device_cache_test.cpp LIBS device)
p7_add_test(NAME device_settings_test SOURCES device_settings_test.cpp LIBS device)
# Every line the device code writes, for a host with its own stream settings.
p7_add_test(NAME device_lines_test SOURCES device_lines_test.cpp LIBS power_7kq_device)
# The generic field table and frame decoding, on a record of the test's own.
p7_add_test(NAME field_table_test SOURCES field_table_test.cpp LIBS device)
# The change rule of a kind's table, on a record of the test's own.
p7_add_test(NAME kind_rule_test SOURCES kind_rule_test.cpp LIBS device)
