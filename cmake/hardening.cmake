# The hardening that Debian's dpkg-buildflags gives a package built with
# hardening=+all, in every build of every target, so that whichever build
# is packaged carries it: position-independent executables, the strong stack
# protector, format checks, fortified C library calls (optimized builds
# only: glibc needs an optimizer for them, and warns without one), and
# read-only relocations bound at start-up (relro and bindnow).
# scripts/check-package checks each of them in the packaged programs.
# Included by the top-level CMakeLists.txt before any target is made.

option(MORVIT_HARDENING "Build with the hardening flags of Debian's packaging" ON)
if(NOT MORVIT_HARDENING)
  return()
endif()

# Windows programs (PE files) have no relro or position-independent ELF
# executables; address-space randomisation and a non-executable stack are
# the linker's --dynamicbase and --nxcompat there.
if(WIN32)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # The flag at the link too: MinGW's C library has no stack protector of
  # its own, so the compiler links libssp for it.
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat
                   LINKER:--high-entropy-va)
  return()
endif()

# -fPIE rather than CMake's POSITION_INDEPENDENT_CODE, which compiles the
# static libraries with -fPIC: every library here ends up in an executable,
# and -fPIC would keep the compiler from inlining their exported functions
# within each library. (A shared library, should one come, needs -fPIC.)
add_compile_options(-fPIE -fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(-pie LINKER:-z,relro LINKER:-z,now)

# Flags that set _FORTIFY_SOURCE already (dpkg-buildflags' CPPFLAGS, as
# scripts/test-builds' debian build passes them) are left to choose the
# level; the sanitizers replace the checked calls with their own.
if(NOT MORVIT_SANITIZE AND NOT MORVIT_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
