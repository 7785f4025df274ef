// The fixed texts of morvit-kit's messages: each is the whole message, or
// the part of it that follows the name of a file ("NAME: ..." or
// "NAME ...") or stands before what the message goes on to say.

#ifndef MORVIT_KIT_KIT_MESSAGES_H_
#define MORVIT_KIT_KIT_MESSAGES_H_

#include <string_view>
#include <vector>

namespace morvit {

// After "NAME: ".
inline constexpr std::string_view kNotADataFile = "not a data file (it is not text)";
inline constexpr std::string_view kTargetInUseByRun =
    "in use by a run of morvit; try again when it ends";
// After "unknown subcommand WORD".
inline constexpr std::string_view kUnknownSubcommandHint = " (morvit-kit --help lists them)";
// After the reason standard output is refused.
inline constexpr std::string_view kNothingWritten = "; nothing was written to it";
// After the name of an output that is refused.
inline constexpr std::string_view kOutputIsAFolder = "is a folder; name a file";
inline constexpr std::string_view kOutputLinkToNothing =
    "is a symbolic link to nothing; name the file itself";
inline constexpr std::string_view kOutputLinkToAFile =
    "is a symbolic link to a file, and a new file would take the link's place: name the file "
    "itself (or - for standard output)";
inline constexpr std::string_view kOutputOthersLink =
    "is a symbolic link of another user's; name the file itself (or - for standard output)";
inline constexpr std::string_view kOutputChanged = "changed while it was being opened; try again";
// After "is the input itself" or "is the same file as the input NAME".
inline constexpr std::string_view kOutputIsAnInput =
    "; a data file is never written over what it is made from";
// After "is" or "leads to" and the kind of file.
inline constexpr std::string_view kOutputWrongKind =
    "; morvit-kit writes a data file only to a file, a character device, a pipe or standard "
    "output";

// Every text above, for whoever lists what morvit-kit can say.
inline std::vector<std::string_view> KitFixedMessages() {
  return {kNotADataFile,    kTargetInUseByRun,    kUnknownSubcommandHint, kNothingWritten,
          kOutputIsAFolder, kOutputLinkToNothing, kOutputLinkToAFile,     kOutputOthersLink,
          kOutputChanged,   kOutputIsAnInput,     kOutputWrongKind};
}

}  // namespace morvit

#endif  // MORVIT_KIT_KIT_MESSAGES_H_
