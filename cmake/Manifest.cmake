# p7_plugin_manifest(NAME): after each link of NAME.so, the manifest of the
# library as it ships (stripped, as CPack strips it), which install-plugin
# checks a copy against: packaging/NAME.so.manifest in the build folder, a
# line each of name, size, sha256, release and build-id. Kept out of the
# folder of NAME.so, so that the unstripped library of a build is never
# held to the manifest of the stripped one.
set(_p7_manifest_script "${CMAKE_CURRENT_LIST_DIR}/write_manifest.cmake")
find_program(P7_PYTHON3 python3 REQUIRED)
function(p7_plugin_manifest name)
  if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "no strip for the manifest of ${name}.so")
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DLIBRARY=$<TARGET_FILE:${name}>" "-DSTRIP=${CMAKE_STRIP}"
      "-DPYTHON=${P7_PYTHON3}" "-DELF_INFO=${PROJECT_SOURCE_DIR}/tools/unit-check/elf-info"
      "-DOUT=${PROJECT_BINARY_DIR}/packaging/${name}.so.manifest" -P "${_p7_manifest_script}"
    VERBATIM)
endfunction()
