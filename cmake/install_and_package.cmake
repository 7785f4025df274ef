# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# CPack makes of it. Included at the end of the top-level CMakeLists.txt, so
# that every program's target is known: morvit-kit is installed whenever it
# is built.

install(TARGETS morvit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET morvit-kit)
  install(TARGETS morvit-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/greet.com examples/greet.dat examples/make_greet.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/run-example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(MORVIT_PACKAGE_MAINTAINER "Morvit maintainers <morvit@example.org>"
  CACHE STRING "The maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvit")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "applies a checked set of byte changes to one file from a text patch data file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Morvit changes a few bytes of one file exactly as a prepared text file, the
patch data file, tells it to. It checks every byte it is to change before it
writes any, so a target that is not the expected file, or one patched
already, is refused and left as it was. morvit-kit makes and checks patch
data files.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVIT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Run-time dependencies as dpkg-shlibdeps finds them in the installed
# programs (the C library; the C++ runtime is linked in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
