// The settings of a serial port as written after "COM1:" or "COM2:".
//
// Up to four fields separated by commas: speed, parity, data bits, stop
// bits, as in "9600,N,8,1". A field left empty (or missing at the end)
// keeps its default, which is that of SerialSettings: 9600 baud, even
// parity, 7 data bits, 1 stop bit. So "", "1200" and ",N,8" are all
// valid.
//   speed:     75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200,
//              38400, 57600 or 115200, in decimal digits
//   parity:    N (none), E (even), O (odd), M (mark) or S (space), in
//              either case
//   data bits: 5, 6, 7 or 8
//   stop bits: 1 or 2
// Nothing else is taken: no blanks, no signs, no fifth field (so
// "9600,N,8,1," is refused while "9600," is 9600 with the defaults).

#ifndef MORVIT_SERVICES_FILES_SERIAL_SETTINGS_H_
#define MORVIT_SERVICES_FILES_SERIAL_SETTINGS_H_

#include <string_view>

#include "services/platform/platform.h"

namespace morvit {

// Returns true iff `text` is valid settings, and then stores them in
// *settings; leaves *settings alone otherwise.
bool ParseSerialSettings(std::string_view text, SerialSettings* settings);

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_SERIAL_SETTINGS_H_
