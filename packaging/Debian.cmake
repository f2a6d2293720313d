# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package.sh): CPack's DEB generator over the
# install layout.  Its dependencies are computed from the binaries
# (dpkg-shlibdeps).  With PATCHSCRIBE_DEBIAN on, the install holds what a
# Debian package needs beyond the FHS layout: man pages compressed, the
# copyright file and a changelog in share/doc/patchscribe.
option(PATCHSCRIBE_DEBIAN "Install for the Debian package (see scripts/package.sh)" OFF)

if(PATCHSCRIBE_DEBIAN)
  set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/patchscribe)
  set(_debian ${CMAKE_BINARY_DIR}/debian-files)
  file(MAKE_DIRECTORY ${_debian})
  string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${_debian}/changelog
       "patchscribe (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- The Patchscribe developers <maintainers@patchscribe.org>  ${_date}\n")
  file(WRITE ${_debian}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: Patchscribe\n"
       "Source: https://patchscribe.org\n\n"
       "Files: *\n"
       "Copyright: 2026 The Patchscribe developers\n"
       "License: GPL-3.0-or-later\n"
       " On Debian systems, the complete text of the GNU General Public License\n"
       " version 3 can be found in /usr/share/common-licenses/GPL-3.\n")
  set(_gzipped ${_debian}/changelog.gz)
  foreach(page patchscribe.1 patchscribe-cli.1)
    list(APPEND _gzipped ${_debian}/${page}.gz)
  endforeach()
  add_custom_command(
    OUTPUT ${_gzipped}
    COMMAND gzip -9n -c ${_debian}/changelog > ${_debian}/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/patchscribe.1 > ${_debian}/patchscribe.1.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/patchscribe-cli.1 > ${_debian}/patchscribe-cli.1.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/patchscribe.1 ${CMAKE_CURRENT_SOURCE_DIR}/patchscribe-cli.1
    VERBATIM)
  add_custom_target(debian_files ALL DEPENDS ${_gzipped})
  install(FILES ${_debian}/copyright ${_debian}/changelog.gz DESTINATION ${_docdir})
  install(FILES ${_debian}/patchscribe.1.gz ${_debian}/patchscribe-cli.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME patchscribe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Patchscribe developers")
set(CPACK_PACKAGE_CONTACT "The Patchscribe developers <maintainers@patchscribe.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read the patch names of a MIDI synthesizer")
# The extended description (the synopsis is the summary above), one string.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Patchscribe asks a hardware synthesizer, over MIDI System Exclusive, for\nthe name of every sound in a bank and writes the list as text or as a\nname file for a DAW (Ardour, Qtractor, MusE, Rosegarden, Reaper).\npatchscribe-cli runs the same harvest without the window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://patchscribe.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
