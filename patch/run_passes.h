// The verify-then-change run: two passes over the patch data file, the
// first checking that the target holds every record's identifier byte and
// writing nothing, the second checking again and writing.
//
// The verifying pass also plans the changing pass's writes on an overlay
// and checks every identifier against the byte the changing pass will find
// there as well. So the changing pass cannot meet a mismatch of its own: a
// patch data file is either refused before anything is written or applied
// whole (a failing disk or device, or a target changed by someone else
// between the passes, aside). Which byte each kind is compared with:
//
//   kind                 verifying pass                      changing pass
//   0, 1 byte records    the target's byte, and the byte     the target's byte
//                        after the earlier records' writes
//   2, 3 displacements   the byte after the earlier          the target's byte
//                        records' writes
//
// That holds only if the changing pass reads the fields the verifying pass
// checked. A disk file or a pipe is read once for both passes: the changing
// pass replays the records the verifying pass decoded. A device (KYBD:,
// COM1:) is read again instead; so the changing pass then holds what it
// reads against what the verifying pass read, before every target access
// and every write, and ends with "Device I/O error" at the first
// difference.

#ifndef MORVIT_PATCH_RUN_PASSES_H_
#define MORVIT_PATCH_RUN_PASSES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/overlay.h"
#include "patch/record.h"
#include "patch/record_log.h"
#include "patch/record_reader.h"
#include "patch/record_source.h"
#include "patch/record_verdict.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/input/field_reader.h"

namespace morvit {

// The fixed texts the run prints, as they stand on the screen: the
// target's row, the data file's row, the refusals and the pass words of
// the progress row. A line of its own is shown without its line break;
// a label is followed by what it names.
inline constexpr std::string_view kReferenceLabel = " Reference  : ";
inline constexpr std::string_view kDataSourceLabel = " Data source: ";
inline constexpr std::string_view kBadDataFileLine = " Bad data file; aborting attempt......";
// Followed by the position, the identifier and the record counter, each
// after a "/" but the first.
inline constexpr std::string_view kIdentifierErrorLabel = " Error @ identifier:";
inline constexpr std::string_view kWrongFileLine = " Wrong file or already modified.";
inline constexpr std::string_view kVerifyingWord = "Verifying";
inline constexpr std::string_view kChangingWord = "Changing    ";

// Every text above, for whoever lists what the program can show.
std::vector<std::string_view> RunTexts();

class PatchRun {
 public:
  static constexpr int kTargetFile = 1;
  static constexpr int kDataFile = 2;

  PatchRun(Console& console, Files& files)
      : console_(console), files_(files), fields_(files), records_(fields_, kDataFile) {}

  // Both passes. Returns when both are complete; every refusal and failure
  // ends the program inside.
  void RunPasses(const std::string& target_name, const std::string& data_name, int16_t deviation);

  // The verifying pass alone, reporting every record's verdict to the
  // observer and going on past each refusal that a later record can still
  // be read after: a mismatching identifier, a position out of range, a
  // value outside 0..255 (a later record is then judged as if the refused
  // one had passed, its writes planned where they can be). What stops the
  // reading ends it as it ends the run: the attribution, an unknown kind, a
  // field that cannot be read. Returns after the end record; never writes.
  // REQUIRES: an observer is set.
  void Survey(const std::string& target_name, const std::string& data_name, int16_t deviation);

  // The verifying pass reports each record's verdict to `observer` (null:
  // none) before it acts on it. It does not change what the run does.
  void SetObserver(RecordObserver* observer) { observer_ = observer; }

 private:
  void RunPass();
  // Opens both files, reads and checks the header, shows the pass.
  void BeginPass();
  // After the verifying pass's opening: says that an undo file left by a
  // stopped run was played back, or ends the program (status 4, nothing
  // written) when one that does not belong to the target lies beside it.
  void ReportRecovery();
  // Before the changing pass's first write: hands every planned write to
  // the file service, which keeps the bytes there to undo them.
  void GuardPlannedWrites();
  // Reads one record and acts on it. False after the end record.
  bool RunRecord();
  // Fetches ahead what the record after the one just read will look at in
  // the target and the overlay; changes nothing.
  void FetchAheadForNextRecord();
  void RunByteRecord();
  // A byte record's values, each range-checked, planned where `plans` and
  // kept for the write where `writes`: in batches of the values the source
  // has ready, for a run nobody observes...
  void TakeByteValues(int32_t position, bool plans, bool writes);
  // ...and one at a time, each told to the observer as it is judged.
  void TakeObservedByteValues(int32_t position, bool patches, bool writes);
  // The most values TakeByteValues takes at once.
  static constexpr size_t kValueBatch = 64;
  void RunDisplacementRecord();
  [[noreturn]] void ReportIdentifierError();
  // A mismatching identifier: reported to the observer, then the end of
  // the run, unless surveying.
  void Refuse();
  // A position out of range: reported to the observer; true when surveying
  // (the record's values are then read past), else the caller ends the run.
  bool SurveyPastOutOfRange();
  // Starts the verdict of the record read last (verifying pass, observed).
  void BeginVerdict();
  void Observe();
  bool observed() const { return verifying_ && observer_ != nullptr; }
  // The page.offset value of an exact position, as the progress row shows it.
  void PrintPageOffsetOf(int32_t position);
  // A page.offset value as written, as the progress row shows it; the
  // position is the value's as written, before the deviation.
  void PrintPageOffsetValue(float value, int32_t position);

  // The verifying pass notes the fingerprint of every field read so far;
  // the changing pass raises "Device I/O error" where its own differs.
  void CheckSameFieldsAsVerified();

  Console& console_;
  Files& files_;
  FieldReader fields_;
  RecordReader records_;
  // The verifying pass's records, for the changing pass to replay.
  RecordLog log_;
  RecordLog::Recorder recorder_{records_, log_};
  RecordLog::Replay replay_{log_};
  // Where this pass takes its records from.
  RecordSource* source_ = &records_;
  // The data file is a device, read again by the changing pass.
  bool data_read_again_ = false;

  std::string target_name_;
  std::string data_name_;
  int16_t deviation_ = 0;
  bool verifying_ = true;
  // Counts every record read, the end record included, in both passes.
  int32_t record_counter_ = 0;
  // The record read last: the error line shows its position and identifier.
  Record record_;
  Header header_;
  // The values a byte patch record writes, reused from record to record.
  std::string values_;
  Overlay planned_writes_;
  RecordObserver* observer_ = nullptr;
  bool surveying_ = false;
  RecordVerdict verdict_;
  // The verifying pass's fingerprint of the fields at each check, in order.
  std::vector<uint64_t> verified_fingerprints_;
  size_t next_fingerprint_ = 0;
};

}  // namespace morvit

#endif  // MORVIT_PATCH_RUN_PASSES_H_
