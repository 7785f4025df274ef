// The bytes written over a file, kept as ranges, for a platform that holds a
// file's writes in memory and reads the rest from the file underneath
// (write_holding_platform.h). Only what is written is kept: a run that
// changes a few thousand bytes of a large file holds those bytes alone.

#ifndef MORVIT_SERVICES_PLATFORM_BYTE_OVERLAY_H_
#define MORVIT_SERVICES_PLATFORM_BYTE_OVERLAY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvit {

class ByteOverlay {
 public:
  // Keeps `bytes` at `offset`, over whatever was written there before.
  void Write(uint64_t offset, std::string_view bytes);
  // Forgets everything written and keeps `bytes` at offset 0 (without
  // copying them: a file given whole is held as it is).
  void Reset(std::string bytes);
  // Forgets every byte written at or past `size`.
  void Cut(uint64_t size);
  // The byte written at `offset`, if one is.
  std::optional<uint8_t> ByteAt(uint64_t offset) const;
  // Copies the written bytes that fall in [offset, offset + n) to their
  // places in `buffer` (buffer[0] stands for `offset`), leaving the bytes
  // between them as they are.
  void CopyInto(uint64_t offset, char* buffer, size_t n) const;

 private:
  // By first offset; no two ranges overlap or touch.
  std::map<uint64_t, std::string> ranges_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_BYTE_OVERLAY_H_
