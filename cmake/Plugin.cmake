# p7_add_plugin(NAME [SHIPPED] [DEVICE src...])
# One device kind's plug-in, NAME.so at the top of the build tree, from the
# kind's folder kinds/NAME. Makes:
#   NAME_kind    the kind's tables (record.h, fields.h, kind.h, frame.h),
#                headers only, which need no host; devhost, the tools and the
#                tests link it too
#   NAME_device  an object library, linked with NAME_kind: the device, its
#                provider and get_providers, also linked into in-process
#                tests. DEVICE gives its sources (paths in kinds/NAME); a kind
#                without them is p7::KindDevice<NAME::Kind>, in a source
#                written here (device/kind_device.h)
#   NAME         the MODULE library: NAME_device plus what every plug-in
#                needs (shims/: the release note among it), exporting
#                get_providers alone (plugin_exports.map)
# SHIPPED puts NAME.so in the package, with its manifest (Manifest.cmake). The host operations stay undefined in
# the plug-in and resolve from the program that loads it. After each link,
# every object in it must have its FP ABI.
include(FpAbi)
include(Manifest)

# The symbol floor of every part of a plug-in (packaging/symbol-floor): no
# sized operator delete, which needs CXXABI_1.3.9 (GCC 5) where the plain one
# does the same; the rest of the floor is shims/single_threaded.cpp.
function(p7_plugin_flags target)
  target_compile_options(${target} PRIVATE -fno-sized-deallocation)
  # The build id hashes the debug information: with the folders' paths in
  # it, one commit built in two folders gave two ids. The build folder's map
  # comes last, so that it wins where it lies inside the source tree.
  target_compile_options(${target} PRIVATE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  p7_warnings(${target})
endfunction()

set(_p7_shims "${CMAKE_CURRENT_LIST_DIR}/../shims")
set(_p7_exports "${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map")
# p7_plugin_module(NAME DEVICE): the MODULE library NAME.so of the object
# library DEVICE with what every plug-in links; the caller says how it is
# bound. p7_add_plugin makes each kind's module with it, and bench/ a lazily
# bound copy that never ships, to measure what binding at load costs.
function(p7_plugin_module name device)
  add_library(${name} MODULE "${_p7_shims}/single_threaded.cpp" "${_p7_shims}/release_note.cpp")
  target_link_libraries(${name} PRIVATE ${device})
  p7_plugin_flags(${name})
  target_compile_definitions(${name} PRIVATE P7_RELEASE="${PROJECT_VERSION}")
  # Linked --as-needed, so that it needs only the libraries it calls: clang's
  # driver adds libm to every C++ link, GCC's build needs no libm either.
  target_link_options(${name} PRIVATE "-Wl,--version-script=${_p7_exports}" "-Wl,--as-needed")
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LINK_DEPENDS "${_p7_exports}")
  # A controller of the old string has a libstdc++ of GCC 4.8 or so, without
  # two things of GCC 5 that a plug-in would otherwise need: the exception
  # constructors from a C string (private copies in old_libstdcxx.cpp), and
  # std::_V2::error_category, which Boost.System's headers bring in and no
  # plug-in calls (linked without unreferenced sections).
  if(P7_STRING_ABI STREQUAL "old")
    target_sources(${name} PRIVATE "${_p7_shims}/old_libstdcxx.cpp")
    target_link_options(${name} PRIVATE "-Wl,--gc-sections")
  endif()
  p7_check_fp_abi(${name})
endfunction()

function(p7_add_plugin name)
  cmake_parse_arguments(P "SHIPPED" "" "DEVICE" ${ARGN})
  set(folder "${PROJECT_SOURCE_DIR}/kinds/${name}")
  add_library(${name}_kind INTERFACE)
  target_link_libraries(${name}_kind INTERFACE device)
  if(P_DEVICE)
    list(TRANSFORM P_DEVICE PREPEND "${folder}/")
  else()
    set(P_DEVICE "${CMAKE_CURRENT_BINARY_DIR}/${name}_plugin.cpp")
    file(CONFIGURE OUTPUT "${P_DEVICE}" @ONLY CONTENT [=[
// Made by p7_add_plugin: the kind's tables are its whole device.
#include "device/kind_device.h"
#include "kinds/@name@/kind.h"

// The library's one exported symbol.
extern "C" ProviderList get_providers()
{
    return p7::providerList<p7::KindProvider<@name@::Kind>>();
}
]=])
  endif()
  set(device ${name}_device)
  add_library(${device} OBJECT ${P_DEVICE})
  target_link_libraries(${device} PUBLIC ${name}_kind)
  p7_plugin_flags(${device})
  # GCC describes a class in the debug information only where its key
  # function is compiled, which for the host's base classes is the host. The
  # controller build of the plug-in describes them in full, so that
  # scripts/check-abi sees every slot and member. Debug information only; the
  # code is the same.
  if(CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${device} PRIVATE -femit-class-debug-always)
  endif()

  p7_plugin_module(${name} ${device})
  # Bound at load, whatever the loader asks: a host operation the controller
  # lacks fails its dlopen with the symbol's name, not the first call with a
  # dead controller. Read-only after relocation (full RELRO).
  target_link_options(${name} PRIVATE "-Wl,-z,relro" "-Wl,-z,now")
  # Its own name inside it: the install step lands it under that name,
  # whatever the file handed to it is called.
  target_link_options(${name} PRIVATE "-Wl,-soname,${name}.so")
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  if(P_SHIPPED)
    set_property(GLOBAL APPEND PROPERTY P7_SHIPPED_PLUGINS ${name})
    p7_plugin_manifest(${name})
  endif()
endfunction()
