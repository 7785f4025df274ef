#include "services/console/stream_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace morvit {
namespace {

// Write, WritePlain and WriteBlanks against Put, byte by byte: the same
// bytes and the same column after every piece, over generated pieces of
// plain bytes, the bytes that move the column their own way, and runs long
// enough to wrap the column past 255 (and to grow the buffer).
TEST(StreamOutputTest, WritesInOnePieceAsPutDoesByteByByte) {
  const std::string alphabet = std::string("ab 7-.\r\n\t\x0b\x0c\x07\x1c", 13) + '\0' + "\xff";
  std::mt19937 random(1994);
  for (int i = 0; i < 2000; ++i) {
    StreamOutput bulk;
    StreamOutput reference;
    for (int piece = 0; piece < 20; ++piece) {
      if (random() % 5 == 0) {
        const int count = static_cast<int>(random() % 300) - 5;
        bulk.WriteBlanks(count);
        for (int k = 0; k < count; ++k) reference.Put(' ');
      } else {
        std::string text;
        const int length = random() % 8 == 0 ? 300 : static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k) {
          text += random() % 3 == 0 ? alphabet[random() % alphabet.size()] : 'x';
        }
        const bool plain = std::none_of(text.begin(), text.end(),
                                        [](char c) { return static_cast<uint8_t>(c) < 32; });
        if (plain && random() % 2 == 0) {
          bulk.WritePlain(text);
        } else {
          bulk.Write(text);
        }
        for (char c : text) reference.Put(static_cast<uint8_t>(c));
      }
      ASSERT_EQ(bulk.pending(), reference.pending()) << "case " << i << " piece " << piece;
      ASSERT_EQ(bulk.position(), reference.position()) << "case " << i << " piece " << piece;
    }
  }
}

}  // namespace
}  // namespace morvit
