// morvit-kit show DATA [DEVIATION]: what a data file changes, without a
// target. Each record with its position as written and under the
// deviation and its identifier, then each byte it writes in the form
// `cmp -l` prints a difference: the position (decimal, from 1), the old
// byte and the new one (octal). The old byte is known only where the record
// names it, as its identifier; elsewhere it is "?". The records and their
// writes are the run's own: a survey on an empty target hands them over.

#include <cstdio>

#include "kit/json.h"
#include "kit/kit_support.h"
#include "kit/loaded_patch.h"
#include "kit/shown_text.h"
#include "kit/subcommands.h"

namespace morvit {

namespace {

constexpr const char* kNoTarget = "/morvit-kit-show/target";

// "    3418 350 141", as `cmp -l` lays out a difference; "?" for an old byte
// not known.
std::string ByteLine(int64_t position, int old_byte, int new_byte) {
  char old_text[16] = "?";
  if (old_byte >= 0) std::snprintf(old_text, sizeof old_text, "%o", old_byte);
  char line[64];
  std::snprintf(line, sizeof line, "%8lld %3s %3o\n", static_cast<long long>(position), old_text,
                new_byte);
  return line;
}

std::string RecordLine(const RecordVerdict& verdict, int16_t deviation) {
  const Record& record = verdict.record;
  const int64_t position = verdict.position_as_written - deviation;
  std::string line = "record ";
  line.append(std::to_string(verdict.number))
      .append(" ")
      .append(KindName(record.kind))
      .append(" \"")
      .append(ShownText(record.label))
      .append("\": position ");
  if (verdict.position_as_written >= 1) {
    line.append(PageOffsetText(verdict.position_as_written)).append(", ");
  }
  line.append("byte ")
      .append(std::to_string(verdict.position_as_written))
      .append(" as written, byte ")
      .append(std::to_string(position))
      .append(" under the deviation ")
      .append(std::to_string(deviation));
  if (verdict.error) {
    line.append(" (").append(ErrorText(*verdict.error)).append(")");
  }
  char identifier[32];
  std::snprintf(identifier, sizeof identifier, "; identifier %d (%03o)\n", record.identifier,
                static_cast<unsigned>(record.identifier) & 0xFFFFu);
  return line.append(identifier);
}

}  // namespace

int RunShow(Invocation& in) {
  const std::string& data_name = in.arguments.operands[0];
  int16_t deviation = 0;
  if (!TakeDeviation(in, 1, &deviation)) return kKitUsage;
  LoadedPatch loaded;
  const std::string empty;
  if (const int status = LoadPatch(in, data_name, kNoTarget, &empty, deviation, &loaded);
      status != kKitOk) {
    return status;
  }
  std::string text;
  std::vector<std::string> json_records;
  for (const RecordVerdict& verdict : loaded.verdicts) {
    if (verdict.record.IsEnd()) continue;
    const Record& record = verdict.record;
    std::vector<std::string> json_bytes;
    if (!in.json) text += RecordLine(verdict, deviation);
    for (size_t i = 0; i < verdict.writes.size(); ++i) {
      const int64_t position = verdict.first_write + static_cast<int64_t>(i);
      const int old_byte =
          verdict.in_range && position == verdict.position ? record.identifier : -1;
      const int new_byte = static_cast<unsigned char>(verdict.writes[i]);
      if (!in.json) {
        text += ByteLine(position, old_byte, new_byte);
        continue;
      }
      JsonObject item;
      item.Add("position", position);
      if (old_byte >= 0) {
        item.Add("old", old_byte);
      } else {
        item.AddNull("old");
      }
      json_bytes.push_back(item.Add("new", new_byte).Text());
    }
    if (!in.json) continue;
    const int64_t position = verdict.position_as_written - deviation;
    json_records.push_back(JsonObject()
                               .Add("record", verdict.number)
                               .Add("kind", record.kind)
                               .Add("kind_name", KindName(record.kind))
                               .Add("label", record.label)
                               .Add("position_as_written", verdict.position_as_written)
                               .Add("position", position)
                               .AddBool("in_range", verdict.in_range && !verdict.error)
                               .Add("identifier", record.identifier)
                               .AddRaw("bytes", JsonArray(json_bytes))
                               .Text());
  }
  if (in.json) {
    in.out += JsonObject()
                  .Add("data", data_name)
                  .Add("deviation", deviation)
                  .AddRaw("records", JsonArray(json_records))
                  .Text() +
              "\n";
  } else {
    in.out += text;
  }
  return kKitOk;
}

}  // namespace morvit
