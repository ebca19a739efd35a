# Install-time step: writes the systemd user unit of the server with
# ExecStart naming the program where this install puts it, so the unit is
# right for the package (/usr) and for `cmake --install --prefix` alike.
# Runs inside cmake_install.cmake, so CMAKE_INSTALL_PREFIX and DESTDIR are
# those of this install (CPack's staging tree included).  Expects
# ZELVO_UNIT_TEMPLATE, ZELVO_UNIT_DIR and ZELVO_UNIT_BINDIR.
foreach(dir_var ZELVO_UNIT_DIR ZELVO_UNIT_BINDIR)
  if(NOT IS_ABSOLUTE "${${dir_var}}")
    set(${dir_var} "${CMAKE_INSTALL_PREFIX}/${${dir_var}}")
  endif()
endforeach()

get_filename_component(zelvo_unit_name "${ZELVO_UNIT_TEMPLATE}" NAME_WLE)
set(zelvo_unit "$ENV{DESTDIR}${ZELVO_UNIT_DIR}/${zelvo_unit_name}")
set(ZELVO_BINDIR "${ZELVO_UNIT_BINDIR}")

message(STATUS "Installing: ${zelvo_unit}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${ZELVO_UNIT_DIR}")
configure_file("${ZELVO_UNIT_TEMPLATE}" "${zelvo_unit}" @ONLY)
file(CHMOD "${zelvo_unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zelvo_unit}")
