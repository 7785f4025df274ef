// Text from files as morvit-kit's messages and reports show it. A data
// file's fields are bytes, not text in any encoding: a line feed in a label
// would split a report in two and an escape code would reach the terminal,
// so every byte outside printable ASCII is shown as \xNN (two hexadecimal
// digits, upper case) and a backslash as \\, which keeps the shown text
// unambiguous. JSON output has its own escaping (kit/json.h).

#ifndef MORVIT_KIT_SHOWN_TEXT_H_
#define MORVIT_KIT_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace morvit {

// `bytes` with control characters, bytes 0x7F and above and the backslash
// escaped: "A\x0ALF", "C:\\FIX".
std::string ShownText(std::string_view bytes);

// The bytes a file is judged by as text: up to the first Ctrl-Z (where
// morvit stops reading) and at most this many.
inline constexpr size_t kTextSniffBytes = 4096;

// False for a file that is not text: a NUL byte, or more non-printing bytes
// than printing ones, in its first kTextSniffBytes bytes before any Ctrl-Z.
// Line ends, tabs and bytes 0x80 and above (labels in a code page) count as
// printing. An empty file is text.
bool LooksLikeText(std::string_view bytes);

}  // namespace morvit

#endif  // MORVIT_KIT_SHOWN_TEXT_H_
