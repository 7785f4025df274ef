# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# CPack makes of it. Included at the end of the top-level CMakeLists.txt, so
# that every program's target is known: morvit-kit is installed whenever it
# is built. The package follows Debian's policy, as lintian checks it
# (scripts/check-package): the copyright file, a changelog and the manual
# pages compressed, the programs stripped.

# Folders made by the install get rwxr-xr-x whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(MORVIT_PROGRAMS morvit)
if(TARGET morvit-kit)
  list(APPEND MORVIT_PROGRAMS morvit-kit)
endif()
install(TARGETS ${MORVIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripping install (CPack's, or `cmake --install --strip`) strips each
# program; this drops the .comment and .note sections too, as Debian's
# packaging helpers do.
foreach(program IN LISTS MORVIT_PROGRAMS)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# The manual pages, the README and the changelog are installed compressed
# (gzip -9n: no name or time stamp, so the same text gives the same bytes).
# The copyright file, by Debian's policy, is not.
find_program(MORVIT_GZIP gzip REQUIRED)
set(MORVIT_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
set(MORVIT_COMPRESSED_FILES)
function(morvit_install_compressed source name destination)
  set(output ${MORVIT_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVIT_COMPRESSED_DIR}
    COMMAND sh -c "\"$1\" -9n -c \"$2\" >\"$3.new\" && mv \"$3.new\" \"$3\""
            sh ${MORVIT_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  install(FILES ${output} DESTINATION ${destination})
  set(MORVIT_COMPRESSED_FILES ${MORVIT_COMPRESSED_FILES} ${output} PARENT_SCOPE)
endfunction()

foreach(page IN LISTS MORVIT_MAN_PAGES)
  get_filename_component(page_name ${page} NAME)
  morvit_install_compressed(${page} ${page_name} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
morvit_install_compressed(${PROJECT_SOURCE_DIR}/README.md README.md ${CMAKE_INSTALL_DOCDIR})
# The package is native (the project is its own upstream), so its Debian
# changelog is installed as changelog.gz.
morvit_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
  ${CMAKE_INSTALL_DOCDIR})
add_custom_target(morvit_compressed_docs ALL DEPENDS ${MORVIT_COMPRESSED_FILES})

install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/greet.com examples/greet.dat examples/make_greet.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/run-example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(MORVIT_PACKAGE_MAINTAINER "Morvit maintainers <morvit@example.org>"
  CACHE STRING "The maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvit)
# The version of the newest entry of cmake/debian/changelog must be this one;
# scripts/check-package checks that they agree.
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
