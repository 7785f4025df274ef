// The end notice: with standard output redirected, whoever started the
// run (a script, most often) may be reading nothing of it, and would learn
// only an exit status. Every end but "Done" is then also told in one line
// on standard error:
//
//   morvit: Wrong file or already modified (status 1)
//
// the reason as standard output shows it, without the blanks around it
// and the full stops or colon after it, and the exit status. Standard
// output itself is not changed by a byte.

#ifndef MORVIT_DRIVER_END_NOTICE_H_
#define MORVIT_DRIVER_END_NOTICE_H_

#include <string>
#include <string_view>

#include "services/runtime/runtime.h"

namespace morvit {

// The reason of `end`: the runtime's own text where it has one, the usage
// text's first line for the usage, else `last_shown_line`, the line the
// program's body showed last (LastShownLine).
std::string EndReasonText(const RunEnd& end, std::string_view last_shown_line);

// The line for standard error, a line feed at its end. Control characters
// within the reason (a file name may hold any) are shown as '?', so that
// the notice stays one line.
std::string EndNotice(std::string_view reason, int status);

}  // namespace morvit

#endif  // MORVIT_DRIVER_END_NOTICE_H_
