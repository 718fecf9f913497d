# P7_STRING_ABI: the std::string of everything built here.
#   new  the C++11 string of GCC >= 5 (24 bytes on mipsel), the default
#   old  the copy-on-write string of GCC < 5, and of controllers built with
#        -D_GLIBCXX_USE_CXX11_ABI=0 (4 bytes)
# The string is a member of the framework classes and a parameter of host
# operations and virtual slots, so the plug-in, the controller that loads it
# and the jsoncpp both link must all use the same one. Included once jsoncpp
# is found: the configure step links a call into it to prove that it agrees.
set(P7_STRING_ABI "new" CACHE STRING "std::string ABI: new (C++11, GCC >= 5) or old (copy-on-write)")
set_property(CACHE P7_STRING_ABI PROPERTY STRINGS new old)
if(P7_STRING_ABI STREQUAL "new")
  set(_p7_cxx11_abi 1)
elseif(P7_STRING_ABI STREQUAL "old")
  set(_p7_cxx11_abi 0)
else()
  message(FATAL_ERROR "P7_STRING_ABI is '${P7_STRING_ABI}'; it must be new or old")
endif()
add_compile_definitions(_GLIBCXX_USE_CXX11_ABI=${_p7_cxx11_abi})

# What the plug-in does without for a GCC 4.8-era libstdc++ is in
# cmake/Plugin.cmake.

# Links Json::Value::asString(), whose mangled name differs between the two
# ABIs, against the jsoncpp found. A jsoncpp of the other ABI would otherwise
# give a plug-in with an undefined asString that fails only when loaded.
function(_p7_links_jsoncpp result cxx11_abi)
  set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/p7_string_abi")
  file(WRITE "${dir}/as_string.cpp" [=[
#include <json/value.h>
int main(int argc, char**) { return static_cast<int>(Json::Value(argc).asString().size()); }
]=])
  try_compile(linked "${dir}/abi${cxx11_abi}" SOURCES "${dir}/as_string.cpp"
    COMPILE_DEFINITIONS -D_GLIBCXX_USE_CXX11_ABI=${cxx11_abi}
    LINK_LIBRARIES JsonCpp::JsonCpp
    CXX_STANDARD 17
    OUTPUT_VARIABLE output)
  set(${result} ${linked} PARENT_SCOPE)
  set(${result}_output "${output}" PARENT_SCOPE)
endfunction()

# The library file behind an imported target, for messages: an imported
# location, or a path among the libraries it links (pkg-config's targets).
function(_p7_imported_file result target)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue candidate)
    if(TARGET ${candidate})
      get_target_property(configs ${candidate} IMPORTED_CONFIGURATIONS)
      foreach(suffix "" ${configs})
        if(suffix)
          set(suffix "_${suffix}")
        endif()
        get_target_property(file ${candidate} IMPORTED_LOCATION${suffix})
        if(file)
          set(${result} "${file}" PARENT_SCOPE)
          return()
        endif()
      endforeach()
      get_target_property(linked ${candidate} INTERFACE_LINK_LIBRARIES)
      if(linked)
        list(APPEND queue ${linked})
      endif()
    elseif(candidate MATCHES "jsoncpp")
      set(${result} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${result} "${target}" PARENT_SCOPE)
endfunction()

if(NOT TARGET JsonCpp::JsonCpp)
  message(FATAL_ERROR "StringAbi.cmake is included before jsoncpp is found")
endif()
_p7_imported_file(_p7_jsoncpp_lib JsonCpp::JsonCpp)
if(NOT P7_JSONCPP_STRING_ABI STREQUAL "${P7_STRING_ABI} ${_p7_jsoncpp_lib}")
  message(CHECK_START "Checking that jsoncpp has the ${P7_STRING_ABI} string ABI")
  _p7_links_jsoncpp(_p7_same ${_p7_cxx11_abi})
  if(_p7_same)
    message(CHECK_PASS "yes")
    set(P7_JSONCPP_STRING_ABI "${P7_STRING_ABI} ${_p7_jsoncpp_lib}" CACHE INTERNAL
        "string ABI and jsoncpp that a call of asString() was linked with")
  else()
    message(CHECK_FAIL "no")
    math(EXPR _p7_other_abi "1 - ${_p7_cxx11_abi}")
    _p7_links_jsoncpp(_p7_other ${_p7_other_abi})
    if(P7_STRING_ABI STREQUAL "old")
      set(_p7_other_name new)
      set(_p7_hint "Build jsoncpp with the old one: scripts/mipsel-oldabi-sysroot does, for the mipsel-oldabi preset.")
    else()
      set(_p7_other_name old)
      set(_p7_hint "Use a jsoncpp built with the C++11 string, or configure with -DP7_STRING_ABI=old.")
    endif()
    if(_p7_other)
      message(FATAL_ERROR
        "jsoncpp (${_p7_jsoncpp_lib}) has the ${_p7_other_name} std::string ABI, but "
        "P7_STRING_ABI is ${P7_STRING_ABI}: Json::Value::asString() links only with "
        "-D_GLIBCXX_USE_CXX11_ABI=${_p7_other_abi}. A plug-in built against it would leave "
        "asString undefined and fail to load. ${_p7_hint}")
    endif()
    message(FATAL_ERROR
      "a call of Json::Value::asString() does not link against jsoncpp (${_p7_jsoncpp_lib}) "
      "with either string ABI:\n${_p7_same_output}")
  endif()
endif()
