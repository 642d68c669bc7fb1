# Installation and the Debian package.
#
# `cmake --install` puts the program, its manual page and its README under
# CMAKE_INSTALL_PREFIX (DESTDIR in front, as usual); nothing else is
# installed. `cpack` makes a Debian package of the same files under /usr.
include(GNUInstallDirs)

install(TARGETS spur7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/spur7.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Installing and packaging take the build tree as it stands; building is the
# step before (make install and make deb build first). So cpack, run by a
# test, does not rebuild the tree that the tests are running in.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spur7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "spur7 developers <spur7@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "spur7 reads the position log of a GPS receiver, a text table with the
longitude and latitude of each track point at fixed columns, and writes an
ASCII overlay file with the track as one line symbol for a topographic map
program. It runs as an 80x25 text screen with a German dialogue in the
terminal: two file names, a line width and a colour.")

include(CPack)
