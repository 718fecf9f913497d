# Run by cpack before and after each package (CPACK_PRE_BUILD_SCRIPTS,
# CPACK_POST_BUILD_SCRIPTS), so that no mode in a package follows the
# packer's umask. CMake's install gives the files their modes; the folders
# it makes and the members of the .deb's ar archive take the umask's.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  # Before: every folder of the staged tree 0755.
  file(GLOB_RECURSE _p7_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  set(_p7_folders "")
  foreach(_p7_path IN LISTS _p7_staged)
    if(IS_DIRECTORY "${_p7_path}" AND NOT IS_SYMLINK "${_p7_path}")
      list(APPEND _p7_folders "${_p7_path}")
    endif()
  endforeach()
  if(_p7_folders)
    file(CHMOD ${_p7_folders} DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  return()
endif()

# After: each member of a .deb 0644, as dpkg-deb writes it. A member's
# header is 60 bytes of text after the archive's 8, its mode the 8 at 40,
# its size the 10 at 48; its data follows, padded to an even length.
set(_p7_mode "${CPACK_TOPLEVEL_DIRECTORY}/p7_ar_mode")
file(WRITE "${_p7_mode}" "100644  ")
foreach(_p7_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _p7_deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${_p7_deb}" _p7_size)
  file(READ "${_p7_deb}" _p7_magic LIMIT 8)
  if(NOT _p7_magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${_p7_deb}: not an ar archive")
  endif()
  set(_p7_at 8)
  while(_p7_at LESS _p7_size)
    file(READ "${_p7_deb}" _p7_header OFFSET ${_p7_at} LIMIT 60)
    string(LENGTH "${_p7_header}" _p7_length)
    if(NOT _p7_length EQUAL 60 OR NOT _p7_header MATCHES "`\n$")
      message(FATAL_ERROR "${_p7_deb}: no ar member header at byte ${_p7_at}")
    endif()
    string(SUBSTRING "${_p7_header}" 48 10 _p7_bytes)
    string(STRIP "${_p7_bytes}" _p7_bytes)
    if(NOT _p7_bytes MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_p7_deb}: no member size at byte ${_p7_at}")
    endif()
    math(EXPR _p7_field "${_p7_at} + 40")
    execute_process(COMMAND dd "of=${_p7_deb}" bs=1 seek=${_p7_field} count=8 conv=notrunc status=none
      INPUT_FILE "${_p7_mode}" RESULT_VARIABLE _p7_dd)
    if(NOT _p7_dd EQUAL 0)
      message(FATAL_ERROR "${_p7_deb}: could not set the mode of the member at byte ${_p7_at}")
    endif()
    math(EXPR _p7_at "${_p7_at} + 60 + ${_p7_bytes} + ${_p7_bytes} % 2")
  endwhile()
endforeach()
file(REMOVE "${_p7_mode}")
