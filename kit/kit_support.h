// Small pieces the subcommands share: deviations, names and positions as
// morvit reads them, and texts for the failures they meet.

#ifndef MORVIT_KIT_KIT_SUPPORT_H_
#define MORVIT_KIT_KIT_SUPPORT_H_

#include <cstdint>
#include <string>

#include "services/platform/platform.h"
#include "services/runtime/program_end.h"

namespace morvit {

// The deviation an argument gives, as morvit reads its third argument; false
// with a message when morvit would end with an error.
bool ParseDeviation(const std::string& argument, int16_t* deviation, std::string* error);

// The path the file service opens for a name, by morvit's rules (case-blind
// lookup included); false with a message for a device name or a name morvit
// refuses.
bool ResolveFileName(Platform& platform, const std::string& name, std::string* path,
                     std::string* error);

// "13.089": the page.offset text of a byte position of 1 or more.
std::string PageOffsetText(int64_t position);
// "0xD5A".
std::string HexText(int64_t value);

// What a platform failure means, in a few words: its cause as the errno
// tells it ("no room left on the device", "the reader went away"), or as
// its code does where no errno says more ("no such file").
std::string DescribePlatformError(const PlatformError& error);
// The word as a POSIX shell reads it back: as it is when it holds only
// letters, digits and _-./:@%+,= (and is not empty), else in single quotes
// ('it'\''s.bin').
std::string ShellQuoted(const std::string& word);
// A fatal error of the run or the reader: its text ("Input past end of file").
std::string DescribeFatalError(const FatalError& error);

// Holds a shared lock on a target while it is read, as morvit's own dry run
// takes one: a run of morvit that changes the target holds it exclusively,
// so the two never meet half-way.
class TargetReadLock {
 public:
  explicit TargetReadLock(Platform& platform) : platform_(platform) {}
  ~TargetReadLock();
  TargetReadLock(const TargetReadLock&) = delete;
  TargetReadLock& operator=(const TargetReadLock&) = delete;
  // False, with "NAME: in use by a run of morvit", when a run holds the
  // file at `path`. A file that cannot be opened is nothing to lock: its
  // reading then says what is wrong.
  bool Take(const std::string& path, std::string* error);

 private:
  Platform& platform_;
  Handle handle_ = kNoHandle;
};

// Reads a whole input file; false with "NAME: what went wrong".
bool ReadInputFile(Platform& platform, const std::string& name, std::string* bytes,
                   std::string* error);

}  // namespace morvit

#endif  // MORVIT_KIT_KIT_SUPPORT_H_
