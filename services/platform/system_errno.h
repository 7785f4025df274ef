// The errno values the services and the platform layers name.
//
// <cerrno>, and on Windows the few values of Linux that the C library there
// (MinGW-w64's) leaves out. The Windows layer gives them for the same
// situations as Linux does (a full disk quota, a drive without a medium),
// so that the error table and the messages of both systems are one. Their
// numbers are above every value that library defines.

#ifndef MORVIT_SERVICES_PLATFORM_SYSTEM_ERRNO_H_
#define MORVIT_SERVICES_PLATFORM_SYSTEM_ERRNO_H_

#include <cerrno>

#if defined(_WIN32)
#ifndef EDQUOT
#define EDQUOT 200
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM 201
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 202
#endif
#ifndef ESTALE
#define ESTALE 203
#endif
#endif

#endif  // MORVIT_SERVICES_PLATFORM_SYSTEM_ERRNO_H_
