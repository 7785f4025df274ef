// Text to number: the decimal form (with its 18-digit whole number and the
// powers-of-ten table held to 64-bit significands) and the radix form (&H,
// &O, &), with the type suffixes % & ! #. Text that is not a number gives 0;
// a number too large for its target raises "Overflow", a suffix that does
// not fit its number "Type mismatch".

#ifndef MORVIT_SERVICES_NUMBERS_SCAN_NUMBER_H_
#define MORVIT_SERVICES_NUMBERS_SCAN_NUMBER_H_

#include <string_view>

namespace morvit {

enum class NumberTarget { kShort, kSingle, kDouble };

// The value of the number at the start of `text`, converted to the target
// type and returned exactly as a double (every short integer and every
// single-precision value is a double too).
double ScanNumber(std::string_view text, NumberTarget target);

// The same scan without the shortcuts for plain numbers: every text goes
// through the general decimal and radix rules. ScanNumber gives the same
// value (or the same error) for every text; the tests hold the two together.
double ScanNumberInFull(std::string_view text, NumberTarget target);

}  // namespace morvit

#endif  // MORVIT_SERVICES_NUMBERS_SCAN_NUMBER_H_
