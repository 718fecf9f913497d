# CPack: the plug-ins as the controller receives them, a .tar.gz and a .deb
# holding every stripped plug-in of P7_SHIPPED_PLUGINS (power_7kq.so), the
# example configuration and the install note. One package for all: the
# plug-ins share the controller's string ABI, the symbol floor and so the
# Depends, and the one folder the controller loads them from.
# `cpack --config <build>/CPackConfig.cmake` in a mipsel build gives packages
# for the controller.
set(P7_PLUGIN_DIR "lib/qtx/plugins" CACHE STRING
    "Where the package puts the plug-ins, below the install prefix")

install(TARGETS ${P7_SHIPPED_PLUGINS} LIBRARY DESTINATION "${P7_PLUGIN_DIR}" COMPONENT plugin)
install(FILES examples/meter.json DESTINATION share/power-7kq/examples COMPONENT plugin)
install(FILES packaging/INSTALL.txt DESTINATION share/doc/power-7kq COMPONENT plugin)

set(CPACK_PACKAGE_NAME "power-7kq")
set(CPACK_PACKAGE_VENDOR "power_7kq developers")
set(CPACK_PACKAGE_CONTACT "power_7kq developers <power-7kq@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Three-phase power meter plug-in for the QTX controller")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_SET_DESTDIR OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL plugin)
# Stripped with CMAKE_STRIP, the cross strip when cross compiling.
set(CPACK_STRIP_FILES ON)

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "mipsel")
  # Debian's architecture of the target, not of the build machine.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mipsel)
  set(CPACK_SYSTEM_NAME "Linux-mipsel")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
# dpkg-shlibdeps cannot read the target's libraries here. The dependencies
# are those of the symbol floor, which scripts/check-floor holds the library to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(_p7_floor "${PROJECT_SOURCE_DIR}/packaging/symbol-floor")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_p7_floor}")
file(STRINGS "${_p7_floor}" _p7_floor_libraries REGEX "^library ")
set(_p7_depends "")
foreach(_line IN LISTS _p7_floor_libraries)
  string(REGEX REPLACE "^library +[^ ]+ +" "" _dependency "${_line}")
  list(APPEND _p7_depends "${_dependency}")
endforeach()
if(P7_STRING_ABI STREQUAL "old")
  # Debian's libjsoncpp25 has the C++11 string: a unit of the old string
  # brings its own jsoncpp of that ABI (scripts/check-unit checks it), and
  # its libstdc++ may be as old as GCC 4.6 (the old-ABI floor).
  list(FILTER _p7_depends EXCLUDE REGEX "^libjsoncpp")
  list(TRANSFORM _p7_depends REPLACE "^libstdc\\+\\+6 .*" "libstdc++6 (>= 4.6)")
endif()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${_p7_depends})

include(CPack)
