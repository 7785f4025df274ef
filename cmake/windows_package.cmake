# What `cmake --install` puts where in a build for Windows, and the zip
# CPack makes of it (cpack -G ZIP in the build folder, or the package
# target): the two programs at the top, the README, the license texts and
# the example with a script that runs it, in one folder named after the
# version, so that unpacking it makes nothing else.
#
#   morvit-1.0.0-win64/
#     morvit.exe  morvit-kit.exe  README.md  COPYRIGHT.txt  LICENSE.txt
#     example/  greet.com  greet.dat  run-example.cmd
#
# Included by the top-level CMakeLists.txt instead of
# install_and_package.cmake, which installs as Debian's policy asks.

set(MORVIT_PROGRAMS morvit)
if(TARGET morvit-kit)
  list(APPEND MORVIT_PROGRAMS morvit-kit)
endif()
install(TARGETS ${MORVIT_PROGRAMS} RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
# The copyright file, whose license texts are Debian's machine-readable
# ones; Windows users look for them under a name of their own.
install(FILES cmake/debian/copyright DESTINATION . RENAME COPYRIGHT.txt)
install(FILES cmake/windows/LICENSE.txt DESTINATION .)
install(FILES examples/greet.com examples/greet.dat cmake/windows/run-example.cmd
  DESTINATION example)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME morvit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvit")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME morvit-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
