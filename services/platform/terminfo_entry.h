// The terminal description database (terminfo) as far as the console needs
// it: where the compiled entry of a terminal type lies, and whether the
// entry can place the cursor. Pure functions over names and bytes; the
// POSIX platform reads the environment and the files.

#ifndef MORVIT_SERVICES_PLATFORM_TERMINFO_ENTRY_H_
#define MORVIT_SERVICES_PLATFORM_TERMINFO_ENTRY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvit {

// Where a terminal database is looked for, as the environment gives it; a
// variable that is not set is nullopt.
struct TerminfoEnvironment {
  std::optional<std::string> terminfo;       // TERMINFO: one database
  std::optional<std::string> home;           // HOME: ~/.terminfo
  std::optional<std::string> terminfo_dirs;  // TERMINFO_DIRS: a ":" list
};

// The files that may hold the compiled entry of `term`, in the order the
// curses library searches them: TERMINFO, ~/.terminfo, each folder of
// TERMINFO_DIRS, then the system's folders (/etc/terminfo, /lib/terminfo,
// /usr/share/terminfo).
// Each folder is tried as folder/x/name and folder/78/name (the first
// character as itself and in hexadecimal). Empty for an empty name and for
// one with a "/", which names no entry.
std::vector<std::string> TerminfoEntryPaths(std::string_view term,
                                            const TerminfoEnvironment& environment);

// True when `entry`, a compiled terminfo entry (either the 16-bit or the
// 32-bit number format), is well formed and has the cursor_address (cup)
// string. False for anything else, a truncated or foreign file included.
bool TerminfoEntryCanPlaceCursor(std::string_view entry);

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_TERMINFO_ENTRY_H_
