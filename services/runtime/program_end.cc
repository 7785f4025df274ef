#include "services/runtime/program_end.h"

#include <string_view>

namespace morvit {

void RaiseFatalError(ErrorNumber number, RaiseSite where) { throw FatalError{number, where}; }

void EndProgram(EndReason reason) { throw NormalEnd{reason}; }

void EndOnSignal(EndSignal signal) { throw SignalEnd{signal}; }

FailureLocation LocationOf(const RaiseSite& where) {
  // The base names the source file (FNV-1a of its name, folded to 16 bits,
  // so it does not depend on where the tree was checked out), the offset
  // its line.
  std::string_view file = where.file;
  size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return FailureLocation{static_cast<uint16_t>(hash ^ (hash >> 16)),
                         static_cast<uint16_t>(where.line)};
}

}  // namespace morvit
