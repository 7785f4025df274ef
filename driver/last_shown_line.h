// The last line of the program's own output that shows anything. With
// standard output redirected, the texts the driver and the patch engine
// print come out as plain lines, and the one that says why a run was
// refused is the last of them; the end notice (end_notice.h) repeats it.
//
// LastShownLine is a layer over the platform that the console writes
// through: it looks at every write to standard output and keeps that line,
// and changes nothing that is written.

#ifndef MORVIT_DRIVER_LAST_SHOWN_LINE_H_
#define MORVIT_DRIVER_LAST_SHOWN_LINE_H_

#include <string>
#include <string_view>

#include "services/platform/forwarding_platform.h"

namespace morvit {

class LastShownLine : public ForwardingPlatform {
 public:
  // A line is kept up to this many bytes: a reason is a short line, and a
  // data file's source text, up to 32,767 bytes, is never one.
  static constexpr size_t kLongestKept = 1024;

  // `inner` must outlive this layer.
  explicit LastShownLine(Platform& inner) : ForwardingPlatform(inner) {}

  bool WriteStandardOutput(std::string_view bytes) override;

  // The last line written, up to its line feed or the end of what was
  // written, that holds a printable character; "" when none did. Its line
  // end and blanks are left as written. Good until the next write.
  std::string_view line() const;

 private:
  // Appends to the unfinished line, up to kLongestKept bytes.
  void AddToUnfinished(std::string_view bytes);

  std::string last_;        // the last finished line that shows anything
  std::string unfinished_;  // what follows the last line feed
};

// True when `line` holds a byte other than a blank or a control character.
bool LineShowsAnything(std::string_view line);

}  // namespace morvit

#endif  // MORVIT_DRIVER_LAST_SHOWN_LINE_H_
