// The screen model: W x H character cells and the console cursor. Pure;
// nothing here reaches the terminal (the presenter does that).
//
// Rows and columns count from 1. The cursor's column runs to W + 1: the
// pending wrap after a character went into column W, resolved by the next
// PutChar. Line ends scroll rows 1..H-1 only; row H is never scrolled.

#ifndef MORVIT_SERVICES_CONSOLE_SCREEN_H_
#define MORVIT_SERVICES_CONSOLE_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvit {

// Light grey on black, the only attribute the program writes.
inline constexpr uint8_t kNormalAttribute = 0x07;

struct Cell {
  uint8_t code = ' ';
  uint8_t attribute = kNormalAttribute;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  // REQUIRES: 2 <= width <= 255, 2 <= height <= 255. All cells blank, the
  // cursor at row 1, column 1.
  Screen(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int row() const { return row_; }
  int column() const { return column_; }
  // REQUIRES: 1 <= row <= height(), 1 <= column <= width() + 1.
  void SetCursor(int row, int column);

  const Cell& cell(int row, int column) const { return cells_[(row - 1) * width_ + (column - 1)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // Writes `code` at the cursor and moves the cursor one column right,
  // ending the line first when the cursor stands in the pending wrap.
  void PutChar(uint8_t code);
  // PutChar for each code in turn, a row's part at a time.
  void PutChars(std::string_view codes);
  // Column 1 of the next row; from rows H-1 and H, scrolls rows 1..H-1 up
  // and stays on row H-1. Blanks nothing beyond the scrolled-in row.
  void NewLine();
  // Blanks every row; cursor to row 1, column 1.
  void Clear();
  // Blanks rows 1..H-1, keeping row H; cursor to row 1, column 1.
  void ClearScrollingRegion();

  // The cursor actions of the control codes inside printed texts.
  // Tab: blanks until the cursor reaches a tab stop (columns 9, 17, ...,
  // and W + 1), at least one.
  void Tab();
  void CursorRight();  // wraps to the next row except on rows H-1 and H
  void CursorLeft();   // wraps to the row above except on rows 1 and H
  void CursorUp();     // not from rows 1 and H
  void CursorDown();   // not from rows H-1 and H

  // The codes of every cell, row by row, each row followed by '\n'.
  std::string Dump() const;

 private:
  void BlankRows(int first, int last);

  int width_;
  int height_;
  int row_ = 1;
  int column_ = 1;
  std::vector<Cell> cells_;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_SCREEN_H_
