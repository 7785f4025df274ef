// Part of WindowsPlatform: the names of files as the services see them and
// as Windows takes them, and text between UTF-8 and UTF-16.
//
// The services work with paths of one form on every system: "/" between
// the folders, absolute from a "/" at the start. On Windows the first
// folder of such a path is the drive ("/C:/games/prog.exe") or, for a
// network share, "UNC:" and the server ("/UNC:/server/share/prog.exe"); a
// path without either lies on the drive of the current folder, as
// "\games\prog.exe" does on Windows itself. Windows is given the path with
// the "\\?\" prefix, which lifts the limit of 260 characters and takes
// every name as it is, and a device's name (NUL, CON, COM1, ...) as the
// device ("\\.\NUL"), as Windows reads such a name in any folder.
//
// Pure functions, without Windows headers.

#ifndef MORVIT_SERVICES_PLATFORM_WINDOWS_PATHS_H_
#define MORVIT_SERVICES_PLATFORM_WINDOWS_PATHS_H_

#include <string>
#include <string_view>

namespace morvit::windows {

// UTF-8 to UTF-16. A byte that is no part of a valid sequence becomes
// U+FFFD, as Windows' own conversion makes it.
std::wstring Utf16FromUtf8(std::string_view text);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::wstring_view text);

// True for the names Windows takes for a device in every folder: CON,
// PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, in any case, also with an
// extension ("nul.txt") or blanks before it.
bool IsDeviceName(std::string_view name);

// The path of the services' form as Windows names it, before Windows
// resolves it: "/C:/a/b" is "C:\a\b", "/UNC:/s/sh/a" "\\s\sh\a", "/a/b" on
// `current` (the current folder in Windows' form) "C:\a\b", and a relative
// path is left relative, its "/" turned into "\".
std::wstring WindowsFromPlatformPath(std::string_view path, std::wstring_view current);

// A full path as Windows resolved it (GetFullPathNameW: "C:\a\b",
// "\\server\share\a", "\\.\NUL") with the prefix that makes every API take
// it whole and as it is: "\\?\C:\a\b", "\\?\UNC\server\share\a". A path
// whose last name is a device's is that device ("\\.\NUL"); a path that
// has a prefix already keeps it.
std::wstring LongPathForm(std::wstring_view full_path);

// A path of Windows ("C:\a\b", "\\server\share\a", either with "\\?\")
// in the services' form: "/C:/a/b", "/UNC:/server/share/a".
std::string PlatformFromWindowsPath(std::wstring_view path);

}  // namespace morvit::windows

#endif  // MORVIT_SERVICES_PLATFORM_WINDOWS_PATHS_H_
