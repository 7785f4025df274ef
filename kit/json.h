// Builds the one JSON object that a subcommand prints with --json. Texts
// from files are bytes, not UTF-8: every byte outside printable ASCII is
// written as \u00XX, the character of the same code, so the output is always
// valid JSON and a reader gets each byte back as one code point.

#ifndef MORVIT_KIT_JSON_H_
#define MORVIT_KIT_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvit {

// The JSON string literal of a byte text.
std::string JsonString(std::string_view bytes);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, int64_t value);
  JsonObject& Add(std::string_view key, int value) { return Add(key, int64_t{value}); }
  JsonObject& AddBool(std::string_view key, bool value);
  JsonObject& AddNull(std::string_view key);
  // `json`: a value already in JSON form (an object or array text).
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string members_;
};

// An array of values already in JSON form.
std::string JsonArray(const std::vector<std::string>& items);
std::string JsonNumbers(const std::vector<int64_t>& numbers);

}  // namespace morvit

#endif  // MORVIT_KIT_JSON_H_
