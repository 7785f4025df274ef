/*
 * Translates file names between the services' "/"-separated UTF-8 form and the forms Windows
 * takes, and text between UTF-8 and UTF-16. A path for Windows is first turned by
 * WindowsFromPlatformPath, then resolved by the caller, then given its prefix by LongPathForm;
 * PlatformFromWindowsPath goes the other way. Both directions rest on the two text conversions,
 * which replace what they cannot read instead of failing. Nothing here keeps state or asks the
 * system, so the current folder comes in as an argument.
 */
#include "services/platform/windows_paths.h"

#include <cstdint>

namespace morvit::windows {

// The surrogate arithmetic below stores one UTF-16 unit in each wchar_t; where wchar_t has 32 bits
// the build stops here.
static_assert(sizeof(wchar_t) == 2, "Windows' wide characters are UTF-16 code units");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Takes a checked character only, as a lone surrogate would be stored as it is. U+1F600 less
// 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
void AppendUtf16(char32_t c, std::wstring* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

// Six bits go into each byte after the first. U+20AC takes three bytes: 0xE0 | 0x2, 0x80 | 0x02
// and 0x80 | 0x2C, which is E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool IsDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The drive ("C:") or the share ("\\server\share") that a full path of
// Windows begins with; empty for anything else.
std::wstring_view RootOf(std::wstring_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return path.substr(0, 2);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t server_end = path.find_first_of(L"\\/", 2);
    // A server without a share is all root, so that nothing of it is taken for a folder.
    if (server_end == std::wstring_view::npos) return path;
    size_t share_end = path.find_first_of(L"\\/", server_end + 1);
    return path.substr(0, share_end == std::wstring_view::npos ? path.size() : share_end);
  }
  return {};
}

std::wstring_view LastName(std::wstring_view path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::wstring Utf16FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length follows from the first byte. 0xC0 and 0xC1 could only begin overlong forms and
    // 0xF5 and above only values past U+10FFFF, so they get 0, as a stray continuation byte does.
    int length = lead < 0x80                   ? 1
                 : lead >= 0xC2 && lead < 0xE0 ? 2
                 : lead >= 0xE0 && lead < 0xF0 ? 3
                 : lead >= 0xF0 && lead < 0xF5 ? 4
                                               : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    // The end of the text is checked before any following byte is read, so a sequence cut short at
    // the end is invalid.
    bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no
    // characters either.
    if (valid) {
      valid = !(length == 3 && c < 0x800) && !(length == 4 && c < 0x10000) &&
              !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF;
    }
    if (!valid) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      // Only one byte is passed over, and the next is tried as a first byte again. E2 82 at the
      // end of the text thus gives two U+FFFD.
      ++i;
      continue;
    }
    AppendUtf16(c, &out);
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string Utf8FromUtf16(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
        static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<uint16_t>(text[i + 1]) < 0xE000) {
      // Undoes AppendUtf16's split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
      // unit is then skipped, being used already.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

bool IsDeviceName(std::string_view name) {
  // The base name: up to the first dot, blanks before it left out.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The exact length keeps "COM10" and "LPT" out, and the digit range "COM0".
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::wstring WindowsFromPlatformPath(std::string_view path, std::wstring_view current) {
  std::wstring wide = Utf16FromUtf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A relative path ends here, with its separators turned; the rest deals with paths from the
  // root.
  if (wide.empty() || wide[0] != L'\\') return wide;
  std::wstring_view rest = wide;
  rest.remove_prefix(1);
  // "/C:" and "/C:/..." name the drive.
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == L':' &&
      (rest.size() == 2 || rest[2] == L'\\')) {
    std::wstring out(rest);
    // A bare "C:" would mean the current folder of that drive to Windows, so the root gets its
    // backslash.
    if (out.size() == 2) out.push_back(L'\\');
    return out;
  }
  // "/UNC:/server/share/..." names the share.
  if (rest.size() > 5 && rest.starts_with(L"UNC:\\")) return L"\\\\" + std::wstring(rest.substr(5));
  // Anything else lies on the current folder's drive or share.
  std::wstring out(RootOf(current));
  if (out.empty()) return wide;
  out += wide;
  return out;
}

std::wstring LongPathForm(std::wstring_view full_path) {
  // This test stands before the one for devices, so "\\?\C:\a\nul" stays the file it names.
  if (full_path.starts_with(L"\\\\?\\") || full_path.starts_with(L"\\\\.\\")) {
    return std::wstring(full_path);
  }
  const std::wstring_view last = LastName(full_path);
  if (IsDeviceName(Utf8FromUtf16(last))) {
    std::wstring device = L"\\\\.\\";
    // Cut at the first dot or blank and put in capitals: "Con.txt" becomes "\\.\CON".
    for (wchar_t c : last.substr(0, last.find_first_of(L". "))) device.push_back(UpperAscii(c));
    return device;
  }
  if (full_path.size() >= 2 && IsSeparator(full_path[0]) && IsSeparator(full_path[1])) {
    return L"\\\\?\\UNC\\" + std::wstring(full_path.substr(2));
  }
  return L"\\\\?\\" + std::wstring(full_path);
}

std::string PlatformFromWindowsPath(std::wstring_view path) {
  std::wstring_view rest = path;
  bool share = false;
  if (rest.starts_with(L"\\\\?\\")) {
    rest.remove_prefix(4);
    // After "\\?\" a share is spelled "UNC\", in either case of letters. Both prefixes come off,
    // so "\\?\UNC\server\share" and "\\server\share" end up the same.
    if (rest.size() >= 4 && UpperAscii(rest[0]) == L'U' && UpperAscii(rest[1]) == L'N' &&
        UpperAscii(rest[2]) == L'C' && rest[3] == L'\\') {
      rest.remove_prefix(4);
      share = true;
    }
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    rest.remove_prefix(2);
    share = true;
  }
  // The backslashes are turned only after the conversion to UTF-8, and separators at the end are
  // dropped: "C:\" becomes "/C:", while a lone "/" stays.
  std::string out = share ? "/UNC:/" : "/";
  out += Utf8FromUtf16(rest);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace morvit::windows
