/*
 * Keeps the cells in one row-major vector and moves a 1-based cursor over them. Text enters
 * through PutChar or PutCharsAcrossRows, which share one wrap rule: a full row leaves the cursor
 * at W + 1, and NewLine runs only once another code arrives. NewLine does the scrolling, while the
 * cursor moves change the position alone.
 */
#include "services/console/screen.h"

#include <algorithm>
#include <cassert>

namespace morvit {

Screen::Screen(int width, int height, bool with_cells)
    : width_(width), height_(height), cells_(with_cells ? static_cast<size_t>(width) * height : 0) {
  assert(width >= 2 && width <= 255 && height >= 2 && height <= 255);
}

void Screen::SetCursor(int row, int column) {
  assert(row >= 1 && row <= height_ && column >= 1 && column <= width_ + 1);
  row_ = row;
  column_ = column;
}

void Screen::PutChar(uint8_t code) {
  if (column_ == width_ + 1) NewLine();
  cells_[(row_ - 1) * width_ + (column_ - 1)] = Cell{code, kNormalAttribute};
  ++column_;
}

void Screen::PutCharsAcrossRows(std::string_view codes) {
  while (!codes.empty()) {
    if (column_ == width_ + 1) NewLine();
    // At least 1, since the wrap is already resolved, so the loop always advances. With W = 6 and
    // column 5, "abcd" goes in as two codes, a NewLine, then two more.
    const size_t n = std::min(codes.size(), static_cast<size_t>(width_ + 1 - column_));
    FillCells(&cells_[(row_ - 1) * width_ + (column_ - 1)], codes.data(), n);
    column_ += static_cast<int>(n);
    codes.remove_prefix(n);
  }
}

void Screen::NewLine() {
  column_ = 1;
  if (row_ >= height_ - 1) {
    // Row H is outside the scrolling region: a line end there scrolls the
    // region all the same and leaves the cursor on its last row.
    std::copy(cells_.begin() + width_, cells_.begin() + (height_ - 1) * width_, cells_.begin());
    // The copy leaves the old text in row H-1, so it must be blanked afterwards.
    BlankRows(height_ - 1, height_ - 1);
    row_ = height_ - 1;
  } else {
    ++row_;
  }
}

void Screen::Clear() {
  BlankRows(1, height_);
  row_ = column_ = 1;
}

void Screen::ClearScrollingRegion() {
  BlankRows(1, height_ - 1);
  row_ = column_ = 1;
}

void Screen::Tab() {
  do {
    // Writing before testing makes a tab from stop 9 run on to 17.
    PutChar(' ');
  } while ((column_ - 1) % 8 != 0 && column_ != width_ + 1);
}

void Screen::CursorRight() {
  if (column_ < width_) {
    ++column_;
  } else if (row_ < height_ - 1) {
    ++row_;
    column_ = 1;
  }
}

void Screen::CursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (row_ != 1 && row_ != height_) {
    --row_;
    column_ = width_;
  }
}

void Screen::CursorUp() {
  if (row_ != 1 && row_ != height_) --row_;
}

void Screen::CursorDown() {
  // The column stays as it is, even a pending wrap at W + 1.
  if (row_ < height_ - 1) ++row_;
}

std::string Screen::Dump() const {
  std::string dump;
  dump.reserve(cells_.size() + height_);
  for (int r = 1; r <= height_; ++r) {
    for (int c = 1; c <= width_; ++c) dump += static_cast<char>(cell(r, c).code);
    dump += '\n';
  }
  return dump;
}

void Screen::BlankRows(int first, int last) {
  if (cells_.empty()) return;  // a screen without cells (stream mode)
  // `last` is inclusive: with W = 80, rows 24 to 24 are cells 1840 to 1919.
  std::fill(cells_.begin() + (first - 1) * width_, cells_.begin() + last * width_, Cell{});
}

}  // namespace morvit
