# Install-time step: links the font alias file into fontconfig's conf.d.
# Runs inside cmake_install.cmake, so CMAKE_INSTALL_PREFIX and DESTDIR are
# those of this install (CPack's staging tree included).  Expects
# ZELVO_FONT_ALIAS_NAME, ZELVO_FONT_AVAIL_DIR and ZELVO_FONT_CONF_DIR.
foreach(dir_var ZELVO_FONT_AVAIL_DIR ZELVO_FONT_CONF_DIR)
  if(NOT IS_ABSOLUTE "${${dir_var}}")
    set(${dir_var} "${CMAKE_INSTALL_PREFIX}/${${dir_var}}")
  endif()
endforeach()

set(zelvo_link "${ZELVO_FONT_CONF_DIR}/${ZELVO_FONT_ALIAS_NAME}")
# Absolute: the link goes from one top-level folder to another (/etc to
# /usr), and names the file where it is installed, without DESTDIR.
set(zelvo_link_target "${ZELVO_FONT_AVAIL_DIR}/${ZELVO_FONT_ALIAS_NAME}")

message(STATUS "Installing: $ENV{DESTDIR}${zelvo_link} -> ${zelvo_link_target}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${ZELVO_FONT_CONF_DIR}")
file(CREATE_LINK "${zelvo_link_target}" "$ENV{DESTDIR}${zelvo_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${zelvo_link}")
