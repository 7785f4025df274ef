// Test support: an expected screen written as its top rows, in the form of
// Screen::Dump() (every row padded with blanks to the width, rows not given
// blank).

#ifndef MORVIT_TESTING_TEST_PICTURE_H_
#define MORVIT_TESTING_TEST_PICTURE_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvit {

inline std::string Picture(int width, int height, std::initializer_list<std::string_view> rows) {
  std::string dump;
  auto row = rows.begin();
  for (int r = 0; r < height; ++r) {
    std::string line = row != rows.end() ? std::string(*row++) : "";
    line.resize(width, ' ');
    dump += line + '\n';
  }
  return dump;
}

}  // namespace morvit

#endif  // MORVIT_TESTING_TEST_PICTURE_H_
