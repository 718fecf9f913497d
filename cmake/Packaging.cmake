# CPack: the plug-ins as the controller receives them, a .tar.gz and a .deb
# holding every stripped plug-in of P7_SHIPPED_PLUGINS (power_7kq.so), the
# example configuration, the install note and the docs. One package for all: the
# plug-ins share the controller's string ABI, the symbol floor and so the
# Depends, and the one folder the controller loads them from.
# `cpack --config <build>/CPackConfig.cmake` in a mipsel build gives packages
# for the controller.
set(P7_PLUGIN_DIR "lib/qtx/plugins" CACHE STRING
    "Where the package puts the plug-ins, below the install prefix")

# One package per string ABI, named for it: power-7kq-newabi (the C++11
# std::string) and power-7kq-oldabi. Both hold the same files, so each
# conflicts with and replaces the other, and the power-7kq before them, by name:
# dpkg then swaps one for the other. (A name that both provided would block
# the swap: dpkg removes only what the package it installs conflicts with.)
# A musl soft-float build is a third, power-7kq-musl-sf (its floor is
# packaging/symbol-floor's rows of ABI musl); each of the three conflicts
# with and replaces the other two.
set(P7_PACKAGE_NAME "power-7kq-${P7_STRING_ABI}abi")
set(_p7_floor_abi "all|${P7_STRING_ABI}")
if(P7_TARGET_LIBC STREQUAL "musl")
  if(NOT P7_STRING_ABI STREQUAL "new" OR NOT P7_TARGET_FLOAT STREQUAL "soft")
    message(FATAL_ERROR "a musl build is packaged with the C++11 string and soft float only")
  endif()
  set(P7_PACKAGE_NAME "power-7kq-musl-sf")
  set(_p7_floor_abi "musl")
  set(P7_PACKAGE_ABI "musl with soft float and the C++11 std::string (GCC 5 and later)")
  set(_p7_other_package "power-7kq-newabi, power-7kq-oldabi")
  set(_p7_conflicts "power-7kq-newabi, power-7kq-oldabi")
  set(_p7_unit "For a MIPS32r2 little-endian musl unit, soft float (loader ld-musl-mipsel-sf.so.1), legacy NaN.")
  set(_p7_others "hold the glibc builds")
elseif(P7_STRING_ABI STREQUAL "old")
  set(P7_PACKAGE_ABI "the old copy-on-write std::string (GCC before 5, or -D_GLIBCXX_USE_CXX11_ABI=0)")
  set(_p7_other_package "power-7kq-newabi")
  set(_p7_conflicts "power-7kq-newabi, power-7kq-musl-sf")
  set(_p7_unit "For a MIPS32r2 little-endian glibc unit, hard float (FPXX), legacy NaN.")
  set(_p7_others "holds the other string ABI")
else()
  set(P7_PACKAGE_ABI "the C++11 std::string (GCC 5 and later)")
  set(_p7_other_package "power-7kq-oldabi")
  set(_p7_conflicts "power-7kq-oldabi, power-7kq-musl-sf")
  set(_p7_unit "For a MIPS32r2 little-endian glibc unit, hard float (FPXX), legacy NaN.")
  set(_p7_others "holds the other string ABI")
endif()

# The package's maintainer, in its control file, changelog and copyright.
# By default the author of the tree's last commit, so that one commit packs
# the same everywhere; a vendor that ships the package names itself.
execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 "--format=%an <%ae>"
  OUTPUT_VARIABLE _p7_author RESULT_VARIABLE _p7_git ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _p7_git EQUAL 0 OR _p7_author STREQUAL "")
  set(_p7_author "power_7kq packager <packager@power-7kq.invalid>")
endif()
set(P7_MAINTAINER "${_p7_author}" CACHE STRING
    "The packages' maintainer, 'Name <address>' (default: the last commit's author)")
if(P7_MAINTAINER MATCHES "@power-7kq\\.invalid>$")
  message(WARNING "P7_MAINTAINER is a placeholder (no git history to take it from): "
    "give -DP7_MAINTAINER='Name <address>' for packages that leave the desk")
endif()

set(P7_DOC_DIR "share/doc/${P7_PACKAGE_NAME}")
# A library 0644 (Debian's rule), whatever the build host's CMake would give it.
install(TARGETS ${P7_SHIPPED_PLUGINS} LIBRARY DESTINATION "${P7_PLUGIN_DIR}" COMPONENT plugin
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES examples/meter.json DESTINATION share/power-7kq/examples COMPONENT plugin)
configure_file(packaging/INSTALL.txt "${PROJECT_BINARY_DIR}/packaging/INSTALL.txt" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/INSTALL.txt" DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)
# The docs as deployers get them: the build's copy of docs/*.md that names
# the shipped kinds only (scripts/lib/kind_docs.py, from kinds.json). A
# build without kind-info (a toolchain that cannot run what it builds) has
# no kinds.json, and packs no docs.
if(TARGET kinds_json)
  file(GLOB _p7_docs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
  set(_p7_doc_copies "")
  foreach(_doc IN LISTS _p7_docs)
    get_filename_component(_name "${_doc}" NAME)
    list(APPEND _p7_doc_copies "${PROJECT_BINARY_DIR}/packaging/docs/${_name}")
  endforeach()
  set(_p7_kind_docs "${PROJECT_SOURCE_DIR}/scripts/lib/kind_docs.py")
  add_custom_command(OUTPUT ${_p7_doc_copies}
    COMMAND "${P7_PYTHON3}" "${_p7_kind_docs}" package "${PROJECT_BINARY_DIR}"
      "${PROJECT_BINARY_DIR}/packaging/docs"
    DEPENDS ${_p7_docs} "${_p7_kind_docs}" "${PROJECT_SOURCE_DIR}/scripts/lib/kinds.py"
      "${PROJECT_BINARY_DIR}/kinds.json"
    COMMENT "The docs of the package, of the shipped kinds" VERBATIM)
  add_custom_target(package_docs ALL DEPENDS ${_p7_doc_copies})
  add_dependencies(package_docs kinds_json)
  install(FILES ${_p7_doc_copies} DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)
else()
  message(STATUS "The package holds no docs: without kind-info there is no kinds.json to tell the shipped kinds")
endif()
# The install step for units without dpkg; run as `sh install-plugin`, as
# nothing under /usr/share/doc is executable.
install(FILES packaging/install-plugin DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)
# What it checks a copy against: each plug-in's manifest (Manifest.cmake).
list(TRANSFORM P7_SHIPPED_PLUGINS REPLACE "(.+)" "${PROJECT_BINARY_DIR}/packaging/\\1.so.manifest"
  OUTPUT_VARIABLE _p7_manifests)
install(FILES ${_p7_manifests} DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)

# The copyright file in Debian's machine-readable format, from LICENSE.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" _p7_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _p7_match "${_p7_license}")
set(P7_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" _p7_license "${_p7_license}")
string(STRIP "${_p7_license}" _p7_license)
string(REPLACE "\n\n" "\n.\n" _p7_license "${_p7_license}")
string(REPLACE "\n" "\n " P7_LICENSE_TEXT " ${_p7_license}")
configure_file(packaging/copyright.in "${PROJECT_BINARY_DIR}/packaging/copyright" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/copyright" DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)
# The changelog, compressed as Debian ships it: best compression, no name or
# time in the header, so that it is the same bytes each time.
configure_file(packaging/changelog.in "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
execute_process(COMMAND gzip -9nc
  INPUT_FILE "${PROJECT_BINARY_DIR}/packaging/changelog"
  OUTPUT_FILE "${PROJECT_BINARY_DIR}/packaging/changelog.gz" RESULT_VARIABLE _p7_gzip)
if(NOT _p7_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the package's changelog")
endif()
install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${P7_DOC_DIR}" COMPONENT plugin)
# What lintian says that does not apply, each with its reason.
configure_file(packaging/lintian-overrides.in "${PROJECT_BINARY_DIR}/packaging/lintian-overrides" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/lintian-overrides" DESTINATION share/lintian/overrides
  RENAME "${P7_PACKAGE_NAME}" COMPONENT plugin)

set(CPACK_PACKAGE_NAME "${P7_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "power_7kq developers")
set(CPACK_PACKAGE_CONTACT "${P7_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Three-phase power meter plug-in for the QTX controller, ${P7_STRING_ABI} string ABI")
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
# are those of the symbol floor of this string ABI, which scripts/check-floor
# holds the library to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(_p7_floor "${PROJECT_SOURCE_DIR}/packaging/symbol-floor")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_p7_floor}")
file(STRINGS "${_p7_floor}" _p7_floor_libraries REGEX "^library +(${_p7_floor_abi}) ")
set(_p7_depends "")
foreach(_line IN LISTS _p7_floor_libraries)
  string(REGEX REPLACE "^library +[^ ]+ +[^ ]+ +([^#]*).*" "\\1" _dependency "${_line}")
  string(STRIP "${_dependency}" _dependency)
  if(NOT _dependency STREQUAL "-")
    list(APPEND _p7_depends "${_dependency}")
  endif()
endforeach()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${_p7_depends})
set(CPACK_DEBIAN_PACKAGE_CONFLICTS "power-7kq, ${_p7_conflicts}")
set(CPACK_DEBIAN_PACKAGE_REPLACES "power-7kq, ${_p7_conflicts}")
set(_p7_needs "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
if(P7_STRING_ABI STREQUAL "old")
  string(APPEND _p7_needs ", and a libjsoncpp.so.25 of the old string, which the unit brings")
endif()
# Debian's description: lines within 80 columns, so they are wrapped here
# (word by word: the text holds no semicolon, a list's separator).
set(_p7_description "power_7kq.so built for ${P7_PACKAGE_ABI}. \
${_p7_unit} \
It needs ${_p7_needs}. ${_p7_other_package} ${_p7_others}: \
see /usr/share/doc/${P7_PACKAGE_NAME}/INSTALL.txt.")
set(CPACK_PACKAGE_DESCRIPTION "")
string(REPLACE " " ";" _p7_words "${_p7_description}")
set(_p7_line "")
foreach(_word IN LISTS _p7_words)
  string(LENGTH "${_p7_line} ${_word}" _p7_length)
  if(_p7_line STREQUAL "")
    set(_p7_line "${_word}")
  elseif(_p7_length GREATER 78)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${_p7_line}\n")
    set(_p7_line "${_word}")
  else()
    string(APPEND _p7_line " ${_word}")
  endif()
endforeach()
string(APPEND CPACK_PACKAGE_DESCRIPTION "${_p7_line}")

# Every time in the archives is that of the last commit (CPack reads
# SOURCE_DATE_EPOCH), so that one commit packs to the same bytes.
configure_file("${CMAKE_CURRENT_LIST_DIR}/cpack_source_date.cmake.in"
  "${PROJECT_BINARY_DIR}/cpack_source_date.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack_source_date.cmake")
# Folders 0755 and the .deb's members 0644, whatever the umask.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_modes.cmake")
# Then the .swu beside the packages (Swu.cmake).
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack_modes.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/cpack_swu.cmake")
include(Swu)
set(CPACK_P7_MAKE_SWU "${P7_MAKE_SWU}")
set(CPACK_P7_BUILD_DIR "${PROJECT_BINARY_DIR}")

include(CPack)
