// Writing patch data files: the changed bytes between two files as byte
// patch records, check records at unchanged places, and the file's text.

#ifndef MORVIT_KIT_DATA_FILE_WRITER_H_
#define MORVIT_KIT_DATA_FILE_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvit {

// The most values one byte record takes: its count is a short integer.
inline constexpr int64_t kLongestRun = 32767;
// Runs with at most this many unchanged bytes between them are written as
// one record, the unchanged bytes written again as they are: a record's head
// and fields cost more than that many values.
inline constexpr int64_t kMergeGap = 8;
// Check records `make` adds unless told otherwise.
inline constexpr int kDefaultChecks = 4;

// Bytes to write from `position` on (1 is the first byte).
struct ByteRun {
  int64_t position = 0;
  std::string bytes;
};

// The runs of bytes where `after` differs from `before`; every byte of
// `after` past the end of `before` counts as changed.
std::vector<ByteRun> ChangedRuns(std::string_view before, std::string_view after);

// The runs merged across small gaps (taking the gap's bytes from `after`) and
// split into pieces of at most kLongestRun bytes.
std::vector<ByteRun> RecordRuns(const std::vector<ByteRun>& changed, std::string_view after);

// Up to `count` positions of `before` outside every run and not past
// `last_position`, spread over the file (one per equal part of it), each the
// part's byte whose value is rarest in the file.
std::vector<int64_t> ChooseCheckPositions(std::string_view before, const std::vector<ByteRun>& runs,
                                          int count, int64_t last_position);

struct WrittenRecord {
  int16_t kind = 1;  // 0 or 1
  std::string label;
  int64_t position = 0;  // as written in the file (page.offset), 1 or more
  int identifier = 0;
  std::string values;  // written from the identifier on (offset 0)
};

// The source text as a header field: quoted where it holds a comma, blanks
// at its ends or line ends, or begins with a quotation mark. False with a
// message for a text that no field can carry (a quotation mark that would
// have to be quoted, a NUL, a Ctrl-Z).
bool SourceField(const std::string& source, std::string* field, std::string* error);

// The whole file: CR LF line ends, the header with the attribution, the
// records (values sixteen to a line), the end record.
std::string DataFileText(const std::string& source_field,
                         const std::vector<WrittenRecord>& records);

}  // namespace morvit

#endif  // MORVIT_KIT_DATA_FILE_WRITER_H_
