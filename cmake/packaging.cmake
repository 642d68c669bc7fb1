# Installation and the Debian package.
#
# `cmake --install` puts the program, its manual page (compressed), its bash
# completion and its documents (README, copyright, Debian changelog, the
# example log and its overlay) under CMAKE_INSTALL_PREFIX (DESTDIR in front, as
# usual); nothing else is installed. `cpack` makes a Debian package of the
# same files under /usr.
include(GNUInstallDirs)
# The component of everything installed; the package adds one of its own below.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

set(SPUR7_MAINTAINER "spur7 developers <spur7-developers@example.org>" CACHE STRING
  "Maintainer of the Debian package and its changelog: name <address>")
# The Debian revision of the package: 1.0.0-1 is the first package of 1.0.0.
set(SPUR7_DEBIAN_REVISION 1)
set(SPUR7_DEBIAN_VERSION ${PROJECT_VERSION}-${SPUR7_DEBIAN_REVISION})

# Compressed with gzip -9n: the most compression, and no name or time stamp
# in the header, so that the same sources give the same package.
set(spur7_documents ${PROJECT_BINARY_DIR}/documents)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.Debian.in ${spur7_documents}/changelog.Debian @ONLY)
function(spur7_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" gzip ${source} ${target}
    DEPENDS ${source} VERBATIM)
endfunction()
spur7_gzip(${PROJECT_SOURCE_DIR}/doc/spur7.1 ${spur7_documents}/spur7.1.gz)
spur7_gzip(${spur7_documents}/changelog.Debian ${spur7_documents}/changelog.Debian.gz)
add_custom_target(spur7_documents ALL
  DEPENDS ${spur7_documents}/spur7.1.gz ${spur7_documents}/changelog.Debian.gz)

# The installed README's "Try it" is for the installed program (its example
# under the documents, no build from the sources): doc/try_it_installed.md in
# place of the section of the same title.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/try_it_installed.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md spur7_readme)
file(READ ${PROJECT_SOURCE_DIR}/doc/try_it_installed.md spur7_try_it)
string(FIND "${spur7_readme}" "## Try it\n" spur7_try_start)
string(SUBSTRING "${spur7_readme}" ${spur7_try_start} -1 spur7_readme_rest)
string(FIND "${spur7_readme_rest}" "\n## " spur7_try_length)
math(EXPR spur7_try_length "${spur7_try_length} + 1")
string(SUBSTRING "${spur7_readme}" 0 ${spur7_try_start} spur7_readme_head)
string(SUBSTRING "${spur7_readme_rest}" ${spur7_try_length} -1 spur7_readme_tail)
file(CONFIGURE OUTPUT ${spur7_documents}/README.md CONTENT "${spur7_readme_head}${spur7_try_it}${spur7_readme_tail}"
  @ONLY)

install(TARGETS spur7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${spur7_documents}/spur7.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${spur7_documents}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
  ${spur7_documents}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/ride.txt ${PROJECT_SOURCE_DIR}/examples/ride.ovl
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/completion/spur7
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The release build links the program statically (see CMakeLists.txt), which
# lintian takes for a shared library lacking its dependencies (a warning);
# the override that says why goes into the package only (its own
# component, left out of a plain `cmake --install`).
if(SPUR7_HARDENED)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME spur7 COMPONENT deb_package EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};spur7;program;/;${PROJECT_BINARY_DIR};spur7;deb_package;/")
endif()

# Installing and packaging take the build tree as it stands; building is the
# step before (make install and make deb build first). So cpack, run by a
# test, does not rebuild the tree that the tests are running in.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spur7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SPUR7_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SPUR7_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SPUR7_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "spur7 reads the position log of a GPS receiver, a text table with the
longitude and latitude of each track point at fixed columns, and writes an
ASCII overlay file with the track as one line symbol for a topographic map
program. It runs as an 80x25 text screen with a German dialogue in the
terminal: two file names, a line width and a colour.")

include(CPack)
