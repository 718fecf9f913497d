# Every plug-in of P7_PLUGINS: its dynamic symbol table and ELF header, and
# its devices loaded as the controller loads them.
foreach(_plugin IN LISTS P7_PLUGINS)
  add_test(NAME ${_plugin}_exports
    COMMAND "${CMAKE_COMMAND}"
      "-DNM=${CMAKE_NM}"
      "-DLIBRARY=$<TARGET_FILE:${_plugin}>"
      "-DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake")
  set_tests_properties(${_plugin}_exports PROPERTIES TIMEOUT 60 LABELS inproc)
endforeach()

# Every plug-in's devices, loaded as the controller loads them; a round
# reads the local clock.
p7_add_test(NAME plugins_ready_test SOURCES plugins_ready_test.cpp CLOCK_TESTS "*")
add_dependencies(plugins_ready_test ${P7_PLUGINS})

# Every row of every kind's tables, on the kind's plug-in: settings, fields,
# change rule.
p7_add_test(NAME kind_tables_test SOURCES kind_tables_test.cpp)
add_dependencies(kind_tables_test ${P7_PLUGINS})
if(P7_SANITIZE)
  # The test views each plug-in's devices as their classes to read the
  # members the settings set; those classes' type_info is private to the
  # plug-in, so the vptr check cannot be linked here (as tests/meter.cmake).
  target_compile_options(kind_tables_test PRIVATE -fno-sanitize=vptr)
endif()
