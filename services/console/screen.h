// The screen model: W x H character cells and the console cursor. Pure;
// nothing here reaches the terminal (the presenter does that).
//
// Rows and columns count from 1. The cursor's column runs to W + 1: the
// pending wrap after a character went into column W, resolved by the next
// PutChar. Line ends scroll rows 1..H-1 only; row H is never scrolled.

#ifndef MORVIT_SERVICES_CONSOLE_SCREEN_H_
#define MORVIT_SERVICES_CONSOLE_SCREEN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // cursor at row 1, column 1. Without `with_cells` the screen keeps its
  // size and cursor only, as stream mode needs it, where nothing is drawn:
  // its cells read as blank (cell, Dump; cells() is empty) and nothing may
  // be written into them (PutChar and the calls that write cells).
  Screen(int width, int height, bool with_cells = true);

  int width() const { return width_; }
  int height() const { return height_; }
  int row() const { return row_; }
  int column() const { return column_; }
  // REQUIRES: 1 <= row <= height(), 1 <= column <= width() + 1.
  void SetCursor(int row, int column);

  const Cell& cell(int row, int column) const {
    static constexpr Cell kBlank;
    return cells_.empty() ? kBlank : cells_[(row - 1) * width_ + (column - 1)];
  }
  const std::vector<Cell>& cells() const { return cells_; }

  // Writes `code` at the cursor and moves the cursor one column right,
  // ending the line first when the cursor stands in the pending wrap.
  void PutChar(uint8_t code);
  // PutChar for each code in turn, a row's part at a time.
  // PutChar(' ') `count` times (none for 0 or less).
  void PutBlanks(int count) {
    if (count > 0 && count <= width_ + 1 - column_) {
      FillBlanks(cells_.data() + ((row_ - 1) * width_ + (column_ - 1)), static_cast<size_t>(count));
      column_ += count;
      return;
    }
    for (; count > 0; --count) PutChar(' ');
  }
  void PutChars(std::string_view codes) {
    // Inline for the common case, a text that fits in the row.
    if (codes.size() <= static_cast<size_t>(width_ + 1 - column_)) {
      FillCells(cells_.data() + ((row_ - 1) * width_ + (column_ - 1)), codes.data(), codes.size());
      column_ += static_cast<int>(codes.size());
      return;
    }
    PutCharsAcrossRows(codes);
  }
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
  void PutCharsAcrossRows(std::string_view codes);
  // Puts n codes into consecutive cells in the normal attribute. A run's
  // progress row puts some forty cells a record: on a little-endian machine
  // four cells are made at once, the codes spread out to every other byte
  // of one 64-bit word and the attributes laid between them.
  static void FillCells(Cell* cells, const char* codes, size_t n);
  // FillCells with n blanks: four cells at a time from one constant word.
  static void FillBlanks(Cell* cells, size_t n);

  int width_;
  int height_;
  int row_ = 1;
  int column_ = 1;
  std::vector<Cell> cells_;
};

inline void Screen::FillCells(Cell* cells, const char* codes, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0 && offsetof(Cell, attribute) == 1);
    constexpr uint64_t kAttributes = uint64_t{kNormalAttribute} * 0x0100010001000100ull;
    for (; i + 4 <= n; i += 4) {
      uint32_t four;
      std::memcpy(&four, codes + i, sizeof four);
      uint64_t spread = four;
      spread = (spread | spread << 16) & 0x0000FFFF0000FFFFull;
      spread = (spread | spread << 8) & 0x00FF00FF00FF00FFull;
      spread |= kAttributes;
      std::memcpy(static_cast<void*>(cells + i), &spread, sizeof spread);
    }
  }
  for (; i < n; ++i) cells[i] = Cell{static_cast<uint8_t>(codes[i]), kNormalAttribute};
}

inline void Screen::FillBlanks(Cell* cells, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kFourBlanks =
        uint64_t{' '} * 0x0001000100010001ull | uint64_t{kNormalAttribute} * 0x0100010001000100ull;
    for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(cells + i), &kFourBlanks, 8);
  }
  for (; i < n; ++i) cells[i] = Cell{' ', kNormalAttribute};
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_CONSOLE_SCREEN_H_
