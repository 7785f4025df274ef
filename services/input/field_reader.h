// The field reader: divides the patch data file into fields (texts, short
// integers, single-precision values) by its separator, quoting and
// line-end rules, one reading statement at a time.
//
// A field that lies with everything that ends it in the bytes the file
// service has buffered is taken from them in place; any other field (a
// quoted text, a line feed or NUL inside it, one that runs to the end of the
// buffered bytes) is gathered byte by byte, the way the rules are written.
// A numeric field in place that holds a number in one of the plain forms
// (services/numbers/plain_forms.h) and ends at a comma or a line end is
// read in the same pass over its bytes.

#ifndef MORVIT_SERVICES_INPUT_FIELD_READER_H_
#define MORVIT_SERVICES_INPUT_FIELD_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/files.h"
#include "services/input/plain_field_scan.h"

namespace morvit {

// Told where each field lies, for whoever reports problems by line and
// column. Offsets count the bytes the file delivered from its first on.
class FieldObserver {
 public:
  virtual ~FieldObserver() = default;
  // `begin`: the field's first byte after the blanks passed over before it;
  // `end`: just after the last byte the field consumed (its separator and
  // line end included). `collected`: the characters a value is made from.
  virtual void OnField(int64_t begin, int64_t end, std::string_view collected) = 0;
};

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
  void BeginReadingStatement(int file_number) { file_number_ = file_number; }
  // Each raises "Input past end of file" when nothing but blanks is left.
  void ReadTextField(std::string* destination);
  // Reads a text field as ReadTextField does and drops its value, for a
  // reader that needs none: a field that is not there raises the same.
  void SkipTextField();
  void ReadShortField(int16_t* destination);
  void ReadSingleField(float* destination);
  // Reads up to `count` short fields in place, as that many ReadShortField
  // calls would, for as long as each lies in the buffered bytes in one of
  // the plain forms; returns how many it read. Stops short of the first
  // field that needs ReadShortField's general rules (0: the next), so it
  // never raises: the general rules raise their errors at that field.
  size_t ReadPlainShortFields(int16_t* destination, size_t count);
  // A scan of the fields that lie in the buffered bytes of the statement's
  // file, taken in place: a reader that knows what fields come next takes
  // them in one pass, up to the first that needs the rules above, which it
  // reads by them. None (every take fails) where fields are not taken in
  // place. The file is not to be read again before EndPlainScan.
  PlainFieldScan BeginPlainScan() const {
    return PlainFieldScan(InPlace() ? files_.BufferedBytes(file_number_) : std::string_view());
  }
  // Delivers the fields the scan took.
  void EndPlainScan(const PlainFieldScan& scan) {
    files_.SkipBufferedBytes(file_number_, scan.consumed());
  }
  // Deselects the file; reads and discards nothing.
  void EndReadingStatement() { file_number_ = 0; }

  // From now on every field is gathered byte by byte, counted and shown to
  // `observer` (nullptr: none) before its value is made. Reading without an
  // observer counts nothing.
  void SetObserver(FieldObserver* observer) { observer_ = observer; }
  // With an observer: the bytes delivered so far; where a field that cannot
  // begin ("Input past end of file") found the end of the data.
  int64_t bytes_delivered() const { return delivered_; }

 private:
  enum class FieldKind { kText, kNumeric };
  // Fields may be taken from the buffered bytes in place.
  bool InPlace() const { return observer_ == nullptr && gathering_ == Gathering::kFromBuffer; }
  // The in-place scan of an unquoted text ended by a comma or a line end
  // in the block: true, with the text without its trailing blanks, when it
  // takes the field (and consumes it).
  bool TakePlainText(std::string_view* text) {
    PlainFieldScan scan = BeginPlainScan();
    if (!scan.TakeText(text)) return false;
    EndPlainScan(scan);
    return true;
  }
  // The characters of the next field; valid until the next read.
  std::string_view GatherField(FieldKind kind);
  // The in-place scan: true, with the field and the number of bytes it
  // consumes, when the field and what ends it lie in the buffered bytes.
  static bool ScanBufferedField(std::string_view bytes, FieldKind kind, std::string_view* field,
                                size_t* consumed);
  // The byte-by-byte rules; collects into `collected_`. Counting, it keeps
  // `delivered_` and tells the observer.
  template <bool kCounting>
  std::string_view GatherFieldByteByByte(FieldKind kind);

  Files& files_;
  const Gathering gathering_;
  int file_number_ = 0;
  // Reused from field to field so that gathering allocates nothing.
  std::string collected_;
  FieldObserver* observer_ = nullptr;
  int64_t delivered_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_INPUT_FIELD_READER_H_
