# p7_add_plugin(NAME SOURCES src... [LIBS lib...])
# One device plug-in, NAME.so at the top of the build tree, from the calling
# folder's sources and its exports.map. Makes:
#   NAME_device  an object library of SOURCES, linked with unidata_device and
#                LIBS; the plug-in's code, also linked into in-process tests
#   NAME         the MODULE library: NAME_device plus what every plug-in
#                needs (plugin/), exporting what exports.map says
# The host operations stay undefined in it and resolve from the program that
# loads it. After each link, every object in it must have its FP ABI.
include(FpAbi)

# The symbol floor of every part of a plug-in (packaging/symbol-floor): no
# sized operator delete, which needs CXXABI_1.3.9 (GCC 5) where the plain one
# does the same; the rest of the floor is plugin/single_threaded.cpp.
function(p7_plugin_flags target)
  target_compile_options(${target} PRIVATE -fno-sized-deallocation)
  p7_warnings(${target})
endfunction()

set(_p7_plugin_dir "${CMAKE_CURRENT_LIST_DIR}/../plugin")
function(p7_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  set(device ${name}_device)
  add_library(${device} OBJECT ${P_SOURCES})
  target_link_libraries(${device} PUBLIC unidata_device ${P_LIBS})
  p7_plugin_flags(${device})
  # GCC describes a class in the debug information only where its key
  # function is compiled, which for the host's base classes is the host. The
  # controller build of the plug-in describes them in full, so that
  # scripts/check-abi sees every slot and member. Debug information only; the
  # code is the same.
  if(CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${device} PRIVATE -femit-class-debug-always)
  endif()

  set(exports "${CMAKE_CURRENT_SOURCE_DIR}/exports.map")
  add_library(${name} MODULE "${_p7_plugin_dir}/single_threaded.cpp")
  target_link_libraries(${name} PRIVATE ${device})
  p7_plugin_flags(${name})
  # Linked --as-needed, so that it needs only the libraries it calls: clang's
  # driver adds libm to every C++ link, GCC's build needs no libm either.
  target_link_options(${name} PRIVATE "-Wl,--version-script=${exports}" "-Wl,--as-needed")
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}"
    LINK_DEPENDS "${exports}")
  # A controller of the old string has a libstdc++ of GCC 4.8 or so, without
  # two things of GCC 5 that a plug-in would otherwise need: the exception
  # constructors from a C string (private copies in old_libstdcxx.cpp), and
  # std::_V2::error_category, which Boost.System's headers bring in and no
  # plug-in calls (linked without unreferenced sections).
  if(P7_STRING_ABI STREQUAL "old")
    target_sources(${name} PRIVATE "${_p7_plugin_dir}/old_libstdcxx.cpp")
    target_link_options(${name} PRIVATE "-Wl,--gc-sections")
  endif()
  p7_check_fp_abi(${name})
endfunction()
