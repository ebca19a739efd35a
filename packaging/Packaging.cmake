# Desktop integration (icons, menu entries, font aliases), the server's
# systemd user unit, the man pages and the Debian package.  Included at the
# end of the top-level CMakeLists.txt, after every other install rule,
# because CPack must come last.
include(GNUInstallDirs)

set(ZELVO_FONTCONFIG_CONFDIR "/etc/fonts/conf.d" CACHE PATH
  "Directory whose snippets fontconfig reads; the font alias link is placed here")

set(zelvo_packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(zelvo_icon_name zelvo-transfer)
set(zelvo_icon_source ${PROJECT_SOURCE_DIR}/assets/icon.png)
set(zelvo_icon_sizes 16 24 32 48 64 128 256)
set(zelvo_font_alias ${PROJECT_SOURCE_DIR}/assets/fonts/65-zelvo-cjk-aliases.conf)
# The package's maintainer, in the control data and the Debian changelog.
# The address is a no-reply one under the reserved .invalid top-level
# domain: it names the project and can never reach anyone else.
set(ZELVO_MAINTAINER "Zelvo Transfer developers <zelvo-transfer@users.noreply.invalid>")

# --- Icons: the theme sizes are made from the one program icon at build time.
add_executable(zelvo-make-icon-sizes ${zelvo_packaging_dir}/make-icon-sizes.cpp)
target_link_libraries(zelvo-make-icon-sizes PRIVATE Qt6::Gui)

if(EXISTS ${zelvo_icon_source})
  set(zelvo_icon_dir ${PROJECT_BINARY_DIR}/packaging/icons)
  set(zelvo_icon_files)
  foreach(size IN LISTS zelvo_icon_sizes)
    list(APPEND zelvo_icon_files ${zelvo_icon_dir}/${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${zelvo_icon_files}
    COMMAND zelvo-make-icon-sizes ${zelvo_icon_source} ${zelvo_icon_dir} ${zelvo_icon_sizes}
    DEPENDS zelvo-make-icon-sizes ${zelvo_icon_source}
    COMMENT "Scaling the program icon to the theme sizes"
    VERBATIM)
  add_custom_target(zelvo_icons ALL DEPENDS ${zelvo_icon_files})
  foreach(size IN LISTS zelvo_icon_sizes)
    install(FILES ${zelvo_icon_dir}/${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${zelvo_icon_name}.png)
  endforeach()
else()
  message(WARNING "assets/icon.png is missing: the program icon will not be installed")
endif()

# --- Menu entries, one per program.  Their file names equal the programs'
# desktop file name, and StartupWMClass equals the class part of WM_CLASS,
# which Qt's xcb platform takes from the application name.
install(FILES
  ${zelvo_packaging_dir}/transfer-client.desktop
  ${zelvo_packaging_dir}/transfer-server.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# --- Font aliases: the file goes to fontconfig's conf.avail and is switched
# on by a link in conf.d.  The link leads from /etc to /usr, from one
# top-level folder to another, so it is absolute, as Debian policy wants.
install(FILES ${zelvo_font_alias} DESTINATION ${CMAKE_INSTALL_DATADIR}/fontconfig/conf.avail)
get_filename_component(zelvo_font_alias_name ${zelvo_font_alias} NAME)
install(CODE "
  set(ZELVO_FONT_ALIAS_NAME [[${zelvo_font_alias_name}]])
  set(ZELVO_FONT_AVAIL_DIR [[${CMAKE_INSTALL_DATADIR}/fontconfig/conf.avail]])
  set(ZELVO_FONT_CONF_DIR [[${ZELVO_FONTCONFIG_CONFDIR}]])
")
install(SCRIPT ${zelvo_packaging_dir}/InstallFontLink.cmake)

# --- Systemd user unit: runs the server without a window.  Written at
# install time so ExecStart names the program where this install puts it.
# Units go to lib/systemd/user under the prefix, not the multiarch libdir:
# that is where the user manager looks (/usr and /usr/local alike).
if(TARGET transfer-server)
  install(CODE "
    set(ZELVO_UNIT_TEMPLATE [[${zelvo_packaging_dir}/transfer-server.service.in]])
    set(ZELVO_UNIT_DIR [[lib/systemd/user]])
    set(ZELVO_UNIT_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  ")
  install(SCRIPT ${zelvo_packaging_dir}/InstallUserUnit.cmake)
endif()

# --- Man pages, made from each program's --help and --version so they list
# the options the program takes; they are made again whenever the program is
# rebuilt.  The programs need a Qt platform even for --help, hence
# offscreen; leak checking is off because --help leaves through exit().  A
# UTF-8 locale keeps the Chinese file names in the pages intact.
find_program(ZELVO_HELP2MAN help2man)
find_program(ZELVO_GZIP gzip)
if(ZELVO_HELP2MAN AND ZELVO_GZIP)
  set(zelvo_man_dir ${PROJECT_BINARY_DIR}/packaging/man)
  set(zelvo_man_pages)
  foreach(prog IN ITEMS transfer-client transfer-server)
    if(NOT TARGET ${prog})
      continue()
    endif()
    if(prog STREQUAL "transfer-client")
      set(summary "connect to a transfer-server and exchange files with it")
    else()
      set(summary "wait for a transfer-client on TCP port 19730 and exchange files with it")
    endif()
    set(page ${zelvo_man_dir}/${prog}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${zelvo_man_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
        ${ZELVO_HELP2MAN} --no-info --locale=C.UTF-8 --section=1 --name=${summary}
          --include=${zelvo_packaging_dir}/${prog}.h2m --output=${page} $<TARGET_FILE:${prog}>
      COMMAND ${ZELVO_GZIP} -9nf ${page}
      DEPENDS ${prog} ${zelvo_packaging_dir}/${prog}.h2m
      COMMENT "Making the man page of ${prog}"
      VERBATIM)
    list(APPEND zelvo_man_pages ${page}.gz)
  endforeach()
  add_custom_target(zelvo_man_pages ALL DEPENDS ${zelvo_man_pages})
  install(FILES ${zelvo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip is missing: the man pages will not be made (scripts/install-deps.sh installs them)")
endif()

# --- Copyright file and changelog, where Debian policy wants them.  The
# package's version has no Debian revision (a native package), so its
# changelog is changelog.gz, compressed without a time stamp.
install(FILES ${zelvo_packaging_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelvo-transfer)
if(ZELVO_GZIP)
  set(zelvo_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  configure_file(${zelvo_packaging_dir}/changelog.in ${zelvo_changelog} @ONLY)
  add_custom_command(OUTPUT ${zelvo_changelog}.gz
    COMMAND ${ZELVO_GZIP} -9nkf ${zelvo_changelog}
    DEPENDS ${zelvo_changelog}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(zelvo_changelog ALL DEPENDS ${zelvo_changelog}.gz)
  install(FILES ${zelvo_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelvo-transfer)
endif()

# --- The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo-transfer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelvo Transfer developers")
set(CPACK_PACKAGE_CONTACT "${ZELVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send files between two computers on a local network")
set(CPACK_PACKAGE_DESCRIPTION "Two desktop programs that move files over one TCP connection on a local
network: transfer-server waits on port 19730, transfer-client connects to the
address its user types. Files and folders dropped on either window are sent
to the other side, in both directions at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies come from the binaries; the windows name Chinese font
# families, so one CJK font package is required too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
