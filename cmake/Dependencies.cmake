# What the build takes from outside, found the way a vendor SDK or a
# distribution ships it, and the one name the tree links each by:
#
#   JsonCpp::JsonCpp         jsoncpp (the plug-in): its CMake package, or else
#                            its pkg-config file (a meson-built jsoncpp
#                            installs only jsoncpp.pc)
#   Boost::headers           Boost's headers (the plug-in needs no compiled
#                            Boost library: ptime, the mutexes and
#                            Boost.System are header-only as it uses them)
#   Boost::date_time, Boost::thread
#                            the stand-in host, for the tests and the tools
#   CLI11::CLI11             the desk tools' options (header-only)
#   GTest::gtest, GTest::gtest_main
#                            the tests
#
# Boost and GoogleTest go through CMake's own lookup (FindBoost, FindGTest),
# which takes their CMake packages when there are some and the plain headers
# and libraries otherwise.

# pkg-config of the build machine knows only the build machine's packages.
# With a --sysroot and no pkg-config setting of the SDK's own, look in the
# sysroot alone, and prefix what it answers with the sysroot.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSROOT AND NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(_p7_pc_dirs "${CMAKE_SYSROOT}/usr/lib/pkgconfig" "${CMAKE_SYSROOT}/usr/share/pkgconfig")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    list(PREPEND _p7_pc_dirs "${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig")
  endif()
  string(JOIN ":" _p7_pc_libdir ${_p7_pc_dirs})
  set(ENV{PKG_CONFIG_LIBDIR} "${_p7_pc_libdir}")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
endif()

find_package(jsoncpp CONFIG QUIET)
if(TARGET JsonCpp::JsonCpp)
  message(STATUS "jsoncpp: CMake package in ${jsoncpp_DIR}")
elseif(TARGET jsoncpp_lib)
  # Packages before jsoncpp 1.9.5 name only their own targets.
  add_library(JsonCpp::JsonCpp INTERFACE IMPORTED)
  target_link_libraries(JsonCpp::JsonCpp INTERFACE jsoncpp_lib)
  message(STATUS "jsoncpp: CMake package in ${jsoncpp_DIR}")
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(P7_JSONCPP QUIET IMPORTED_TARGET jsoncpp)
  endif()
  if(NOT P7_JSONCPP_FOUND)
    message(FATAL_ERROR "jsoncpp not found: neither its CMake package (jsoncppConfig.cmake; "
      "set jsoncpp_DIR) nor its pkg-config file (jsoncpp.pc; "
      "pkg-config ${PKG_CONFIG_EXECUTABLE}, PKG_CONFIG_LIBDIR '$ENV{PKG_CONFIG_LIBDIR}')")
  endif()
  add_library(JsonCpp::JsonCpp INTERFACE IMPORTED)
  target_link_libraries(JsonCpp::JsonCpp INTERFACE PkgConfig::P7_JSONCPP)
  message(STATUS "jsoncpp: pkg-config, version ${P7_JSONCPP_VERSION} in ${P7_JSONCPP_LIBDIR}")
endif()

find_package(Boost REQUIRED)

if(P7_WITH_HOST)
  find_package(Boost REQUIRED COMPONENTS date_time thread)
endif()
if(P7_BUILD_TOOLS)
  find_package(CLI11 CONFIG REQUIRED)
endif()

if(P7_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
