#include "services/files/file_name.h"

#include <cstring>
#include <vector>

#include "services/files/serial_settings.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsForbidden(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  return c != '\0' && std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

struct Component {
  std::string text;
  bool wildcard = false;
};

// Collects the components of a name, resolving "." and ".." as each
// component ends, so that ".." can take back a component of the current
// directory as well.
class ComponentBuilder {
 public:
  void AddFinished(std::string text) { finished_.push_back(Component{std::move(text), false}); }
  // A component that ".." cannot take back: the drive of a path.
  void AddRoot(std::string text) {
    AddFinished(std::move(text));
    floor_ = finished_.size();
  }

  void AddCharacter(char c) {
    if (IsForbidden(c)) RaiseFatalError(ErrorNumber::kBadFileName);
    std::string& text = current_.text;
    if (dot_component_) {
      // Only "." and ".." may begin with a dot.
      if (c != '.' || text != ".") RaiseFatalError(ErrorNumber::kBadFileName);
      text += c;
      return;
    }
    if (c == '.') {
      if (text.empty()) {
        dot_component_ = true;
      } else if (has_extension_) {
        RaiseFatalError(ErrorNumber::kBadFileName);
      } else {
        has_extension_ = true;
      }
    } else if (c == '*' || c == '?') {
      current_.wildcard = true;
    }
    text += c;
  }

  void EndComponent() {
    Component done = std::move(current_);
    current_ = Component{};
    dot_component_ = false;
    has_extension_ = false;
    // An empty component (a doubled or trailing separator) names nothing,
    // as on the platform itself.
    if (done.text.empty() || done.text == ".") return;
    if (done.text == "..") {
      if (finished_.size() <= floor_) RaiseFatalError(ErrorNumber::kBadFileName);
      finished_.pop_back();
      return;
    }
    finished_.push_back(std::move(done));
  }

  const std::vector<Component>& finished() const { return finished_; }

 private:
  std::vector<Component> finished_;
  Component current_;
  size_t floor_ = 0;
  bool dot_component_ = false;
  bool has_extension_ = false;
};

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool ParseDeviceName(std::string_view name, DeviceName* device) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) head += UpperAscii(c);
  DeviceName found;
  if (head == "KYBD") {
    found.kind = DeviceKind::kKeyboard;
  } else if (head == "SCRN") {
    found.kind = DeviceKind::kScreen;
  } else if (head == "CONS") {
    found.kind = DeviceKind::kConsole;
  } else if (head == "COM1" || head == "COM2") {
    found.kind = DeviceKind::kSerialPort;
    found.unit = head[3] - '0';
    if (!ParseSerialSettings(name.substr(5), &found.settings)) {
      RaiseFatalError(ErrorNumber::kBadFileName);
    }
  } else if (head == "LPT1" || head == "LPT2" || head == "LPT3") {
    found.kind = DeviceKind::kPrinter;
    found.unit = head[3] - '0';
  } else if (head == "PIPE") {
    found.kind = DeviceKind::kPipe;
  } else {
    return false;
  }
  *device = found;
  return true;
}

std::string NormaliseFileName(std::string_view name, Platform& platform) {
#if defined(_WIN32)
  // Each drive is a file system of its own: a drive letter stays, as the
  // path's first folder ("D:\GAMES" is /D:/GAMES), and so does the "/D:"
  // that begins a path the platform gave. A drive without a separator
  // after it ("D:PROG.EXE") names the current folder when that lies on the
  // drive, else the drive's root.
  std::string drive;
  if (name.size() >= 3 && IsSeparator(name[0]) && IsAsciiLetter(name[1]) && name[2] == ':') {
    name.remove_prefix(1);
  }
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    drive = {UpperAscii(name[0]), ':'};
    name.remove_prefix(2);
  }
#else
  // A drive letter names the one file system there is; it is used up and
  // otherwise ignored. Any other character before a ":" is refused below,
  // as ":" may not stand in a component.
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) name.remove_prefix(2);
#endif

  ComponentBuilder builder;
  if (name.empty() || !IsSeparator(name[0])) {
    std::string directory;
    if (!platform.CurrentDirectory(&directory).ok()) {
      RaiseFatalError(ErrorNumber::kDeviceUnavailable);
    }
    std::vector<std::string> parts = SplitPath(directory);
#if defined(_WIN32)
    if (!drive.empty() && (parts.empty() || !EqualIgnoringCase(parts[0], drive))) parts = {drive};
    const bool on_a_drive = !parts.empty() && parts[0].size() == 2 && parts[0][1] == ':';
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i == 0 && on_a_drive) {
        builder.AddRoot(std::move(parts[i]));
      } else {
        builder.AddFinished(std::move(parts[i]));
      }
    }
#else
    for (std::string& part : parts) builder.AddFinished(std::move(part));
#endif
  }
#if defined(_WIN32)
  else if (!drive.empty()) {
    builder.AddRoot(drive);
  }
#endif
  for (char c : name) {
    if (IsSeparator(c)) {
      builder.EndComponent();
    } else {
      builder.AddCharacter(c);
    }
  }
  builder.EndComponent();

  const std::vector<Component>& parts = builder.finished();
  if (!parts.empty() && parts.back().wildcard) RaiseFatalError(ErrorNumber::kBadFileName);
  std::string path;
  for (const Component& part : parts) {
    path += '/';
    path += part.text;
  }
  if (path.empty()) path.push_back('/');
  if (path.size() > platform.MaximumPathLength()) RaiseFatalError(ErrorNumber::kBadFileName);
  return path;
}

std::string FindExistingSpelling(const std::string& path, Platform& platform) {
  if (platform.PathExists(path)) return path;
  std::vector<std::string> parts = SplitPath(path);
  std::string found;  // the directory reached so far; "" is the root
  size_t k = 0;
  for (; k < parts.size(); ++k) {
    std::string exact = found + "/" + parts[k];
    if (platform.PathExists(exact)) {
      found = std::move(exact);
      continue;
    }
    std::vector<std::string> names;
    if (!platform.ListDirectory(found.empty() ? "/" : found, &names).ok()) break;
    const std::string* match = nullptr;
    for (const std::string& candidate : names) {
      if (!EqualIgnoringCase(candidate, parts[k])) continue;
      if (match != nullptr) RaiseFatalError(ErrorNumber::kBadFileName);
      match = &candidate;
    }
    if (match == nullptr) break;
    found += "/" + *match;
  }
  for (; k < parts.size(); ++k) found += "/" + parts[k];
  return found.empty() ? "/" : found;
}

}  // namespace morvit
