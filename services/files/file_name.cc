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

  // A name has few components: room for them is made once, not as each comes.
  ComponentBuilder() { finished_.reserve(8); }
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
  for (size_t start = 0, slash = 0; start <= path.size(); start = slash + 1) {
    slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
  }
  return parts;
}

#if defined(_WIN32)
// The part of the platform's paths that names a network share: "/UNC:",
// then the server and the share. The colon keeps it from being a folder's
// name, as for a drive.
constexpr std::string_view kShareRoot = "UNC:";

// How many of a path's first components are its root on Windows: the
// drive ("C:"), or "UNC:", the server and the share.
size_t WindowsRootLength(const std::vector<std::string>& parts) {
  if (!parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') return 1;
  if (parts.size() >= 3 && parts[0] == kShareRoot) return 3;
  return 0;
}

// Takes the root off a name on Windows and returns its components: a
// drive letter ("D:\GAMES", "D:PROG.EXE", or the "/D:/..." of a path the
// platform gave) or a network share ("\\SERVER\SHARE\..." or the
// platform's "/UNC:/SERVER/SHARE/..."); nothing for a name without one.
// What is left of the name begins with a separator where the root was
// followed by one.
std::vector<std::string> TakeWindowsRoot(std::string_view* name) {
  std::string_view rest = *name;
  const bool platform_share = rest.size() > kShareRoot.size() + 1 && IsSeparator(rest[0]) &&
                              rest.substr(1, kShareRoot.size()) == kShareRoot &&
                              IsSeparator(rest[kShareRoot.size() + 1]);
  if (platform_share || (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]))) {
    rest.remove_prefix(platform_share ? kShareRoot.size() + 2 : 2);
    std::vector<std::string> root = {std::string(kShareRoot)};
    for (int part = 0; part < 2; ++part) {
      size_t end = 0;
      while (end < rest.size() && !IsSeparator(rest[end])) ++end;
      std::string text(rest.substr(0, end));
      if (text.empty() || text == "." || text == "..") RaiseFatalError(ErrorNumber::kBadFileName);
      for (char c : text) {
        if (IsForbidden(c) || c == '*' || c == '?') RaiseFatalError(ErrorNumber::kBadFileName);
      }
      root.push_back(std::move(text));
      rest.remove_prefix(end);
      if (part == 0) {
        if (rest.empty()) RaiseFatalError(ErrorNumber::kBadFileName);
        rest.remove_prefix(1);
      }
    }
    *name = rest.empty() ? std::string_view("\\") : rest;
    return root;
  }
  if (rest.size() >= 3 && IsSeparator(rest[0]) && IsAsciiLetter(rest[1]) && rest[2] == ':') {
    rest.remove_prefix(1);
  }
  if (rest.size() >= 2 && rest[1] == ':' && IsAsciiLetter(rest[0])) {
    *name = rest.substr(2);
    return {std::string{UpperAscii(rest[0]), ':'}};
  }
  return {};
}
#endif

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
  // Each drive and each network share is a file system of its own: the
  // root a name begins with stays as the path's first folders.
  std::vector<std::string> root = TakeWindowsRoot(&name);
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
    // A drive without a separator after it ("D:PROG.EXE") names the
    // current folder when that lies on the drive, else the drive's root.
    if (!root.empty() && (parts.empty() || !EqualIgnoringCase(parts[0], root[0]))) {
      parts = std::move(root);
    }
    const size_t root_length = WindowsRootLength(parts);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i < root_length) {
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
  else {
    for (std::string& part : root) builder.AddRoot(std::move(part));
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

std::string FindExistingSpelling(std::string path, Platform& platform) {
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
