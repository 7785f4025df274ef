// The field reader: divides the patch data file into fields (texts, short
// integers, single-precision values) by its separator, quoting and
// line-end rules, one reading statement at a time.
//
// A field that lies with everything that ends it in the bytes the file
// service has buffered is taken from them in place; any other field (a
// quoted text, a line feed or NUL inside it, one that runs to the end of the
// buffered bytes) is gathered byte by byte, the way the rules are written.

#ifndef MORVIT_SERVICES_INPUT_FIELD_READER_H_
#define MORVIT_SERVICES_INPUT_FIELD_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/files.h"

namespace morvit {

class FieldReader {
 public:
  // How fields are gathered. kByteByByte passes every field through the
  // byte-by-byte rules alone: the reference that the tests hold the
  // in-place scan of kFromBuffer to.
  enum class Gathering { kFromBuffer, kByteByByte };

  explicit FieldReader(Files& files, Gathering gathering = Gathering::kFromBuffer)
      : files_(files), gathering_(gathering) {}

  // Selects the file, open for sequential reading, that the field reads
  // of this statement take their bytes from.
  void BeginReadingStatement(int file_number);
  // Each raises "Input past end of file" when nothing but blanks is left.
  void ReadTextField(std::string* destination);
  void ReadShortField(int16_t* destination);
  void ReadSingleField(float* destination);
  // Deselects the file; reads and discards nothing.
  void EndReadingStatement();

 private:
  enum class FieldKind { kText, kNumeric };
  // The characters of the next field; valid until the next read.
  std::string_view GatherField(FieldKind kind);
  // The in-place scan: true, with the field and the number of bytes it
  // consumes, when the field and what ends it lie in the buffered bytes.
  static bool ScanBufferedField(std::string_view bytes, FieldKind kind, std::string_view* field,
                                size_t* consumed);
  // The byte-by-byte rules; collects into `collected_`.
  std::string_view GatherFieldByteByByte(FieldKind kind);

  Files& files_;
  const Gathering gathering_;
  int file_number_ = 0;
  // Reused from field to field so that gathering allocates nothing.
  std::string collected_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_INPUT_FIELD_READER_H_
