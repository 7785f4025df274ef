#include "patch/deviation_argument.h"

#include "services/numbers/conversions.h"

namespace morvit {

namespace {

// The deviation text is read in upper case, as typed commands always were;
// the number syntax does not depend on it.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

int16_t DeviationOfArgument(const std::string& argument) {
  return RoundToShort(Extended::FromDouble(ValueOfText(UpperCase(argument))));
}

}  // namespace morvit
