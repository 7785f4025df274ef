// File names as the user types them, turned into what the file service
// opens: either one of the DOS-style devices ("KYBD:", "COM1:9600,N,8,1",
// ...) or a path of the platform's own form.
//
// A disk-file name keeps its case and its long components; "\" and "/"
// both separate components, a leading drive letter and ":" names the one
// file system, and "." and ".." are resolved against the current directory
// by the name alone. Because the names of that era were blind to case, a
// path whose exact spelling does not exist is looked up again component by
// component ignoring case (FindExistingSpelling).

#ifndef MORVIT_SERVICES_FILES_FILE_NAME_H_
#define MORVIT_SERVICES_FILES_FILE_NAME_H_

#include <string>
#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

enum class DeviceKind {
  kKeyboard,    // KYBD
  kScreen,      // SCRN
  kConsole,     // CONS
  kSerialPort,  // COM1, COM2
  kPrinter,     // LPT1..LPT3
  kPipe,        // PIPE: a name that no device answers to
};

struct DeviceName {
  DeviceKind kind = DeviceKind::kKeyboard;
  int unit = 0;             // 1 or 2 for serial ports, 1..3 for printers
  SerialSettings settings;  // serial ports only
};

// Returns true iff the name denotes a device: five or more characters, the
// fifth ":", the first four (in any case) one of the device names. What
// follows the colon is a serial port's settings and is ignored for the other
// devices. Raises "Bad file name" for a serial port whose settings are not
// valid (serial_settings.h).
bool ParseDeviceName(std::string_view name, DeviceName* device);

// The absolute platform path ("/" separators, no "." or ".." components)
// of a name that is not a device name. Raises "Bad file name" for a
// character below 32 or one of " + , : ; < = > [ ] | in a component, a
// component beginning with "." that is not "." or "..", a second "." in a
// component, ".." above the root, a wildcard (* or ?) in the last
// component, or a path longer than the platform takes; "Device
// unavailable" when the current directory cannot be told.
std::string NormaliseFileName(std::string_view name, Platform& platform);

// The path itself when something exists under that exact spelling.
// Otherwise the components are matched in turn: a component that exists as
// spelled is kept, one that does not is replaced by the single name of its
// directory that equals it ignoring the case of ASCII letters. From the
// first component without any match on, the rest stays as typed (so a file
// to be created gets the spelling typed). Raises "Bad file name" when two
// or more names of a directory match a component.
// REQUIRES: `path` came from NormaliseFileName.
std::string FindExistingSpelling(std::string path, Platform& platform);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_FILE_NAME_H_
