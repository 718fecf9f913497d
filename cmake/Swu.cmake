# The SWUpdate artifact of the shipped plug-ins, P7_SWU_NAME:
# scripts/make-swu makes it from this build, by what packaging/swu.conf
# (written here) says of it. cpack makes it too, beside the .deb and the
# .tar.gz (cpack_swu.cmake), when P7_SWU_KEY and P7_SWU_CERT name the
# signer's key and certificate, or unsigned with P7_SWU_UNSIGNED=1; no key
# is ever kept in the build. Target `swu`: the same into packaging/.
set(P7_SWU_HARDWARE "${CMAKE_SYSTEM_PROCESSOR}-${P7_STRING_ABI}abi" CACHE STRING
    "The hardware revision a .swu of this build is for, as the unit gives SWUpdate (-H BOARD:REV)")
if(NOT P7_SWU_HARDWARE MATCHES "^[A-Za-z0-9._+-]+$")
  message(FATAL_ERROR "P7_SWU_HARDWARE '${P7_SWU_HARDWARE}' is not of letters, digits and ._+-")
endif()
list(JOIN P7_SHIPPED_PLUGINS " " _p7_swu_plugins)
# The default string ABI's is power_7kq-VERSION.swu; the old one's is named
# for it, as its package is, so that both lie in one release folder.
if(P7_STRING_ABI STREQUAL "old")
  set(P7_SWU_NAME "power_7kq-oldabi-${PROJECT_VERSION}.swu")
else()
  set(P7_SWU_NAME "power_7kq-${PROJECT_VERSION}.swu")
endif()
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/swu.conf" CONTENT
"# What scripts/make-swu takes from this build
name=${P7_SWU_NAME}
version=${PROJECT_VERSION}
hardware=${P7_SWU_HARDWARE}
strip=${CMAKE_STRIP}
plugins=${_p7_swu_plugins}
")
set(P7_MAKE_SWU "${PROJECT_SOURCE_DIR}/scripts/make-swu")
add_custom_target(swu
  COMMAND "${P7_MAKE_SWU}" "${PROJECT_BINARY_DIR}"
  DEPENDS ${P7_SHIPPED_PLUGINS}
  COMMENT "${P7_SWU_NAME} (signed by P7_SWU_KEY, P7_SWU_CERT)"
  VERBATIM)
