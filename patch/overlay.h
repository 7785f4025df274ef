// The writes a changing pass will make, by byte position: the byte last
// planned for each position, on top of whatever the target holds.
//
// Kept in 256-byte chunks made as the writes reach them: a few bytes per
// byte planned where a map would spend dozens, so that a data file of many
// records fits in little memory, and a lookup is two indexings.

#ifndef MORVIT_PATCH_OVERLAY_H_
#define MORVIT_PATCH_OVERLAY_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "services/platform/fetch_ahead.h"

namespace morvit {

class Overlay {
 public:
  void Clear();
  // REQUIRES: position >= 1. A later write to the same position wins.
  void Add(int32_t position, uint8_t byte);
  // As Add for each of the `n` bytes in turn, at `first` and the positions
  // after it. REQUIRES: first >= 1, first + n - 1 within int32_t.
  void AddRun(int32_t first, const uint8_t* bytes, size_t n);
  // A hint that ByteAt(position, ...) comes soon: the memory it will look
  // at is fetched meanwhile.
  void Prefetch(int32_t position) const {
    const size_t c = static_cast<size_t>(position) / kChunkSize;
    if (position >= 1 && c < chunk_numbers_.size() && chunk_numbers_[c] != 0) {
      FetchAhead(&ChunkNumbered(chunk_numbers_[c])->planned);
    }
  }
  // The byte planned for `position`, or `otherwise` where none is.
  int ByteAt(int32_t position, int otherwise) const;

  bool empty() const { return planned_ == 0; }
  // How many positions have a byte planned.
  size_t size() const { return planned_; }
  // The highest position with a byte planned; 0 when none is.
  int32_t highest_position() const { return highest_; }
  // The positions that a later write gave another byte than an earlier
  // one: in between, the target holds neither its original byte there nor
  // the planned one. In the order met, a position once for each change.
  const std::vector<int32_t>& rewritten_positions() const { return rewritten_; }

  // Calls visit(first_position, bytes) for every run of consecutive planned
  // positions, in increasing order of position; `bytes` is valid for the
  // call only. A run never crosses a 256-byte chunk's end: two runs may
  // follow each other without a gap.
  template <typename Visit>
  void ForEachRun(Visit visit) const;

 private:
  static constexpr size_t kChunkSize = 256;
  static constexpr size_t kWordBits = 64;
  struct Chunk {
    // Meaningful only where planned.
    std::array<uint8_t, kChunkSize> bytes;
    // Bit i % 64 of word i / 64: a byte is planned for position i.
    std::array<uint64_t, kChunkSize / kWordBits> planned{};

    bool IsPlanned(size_t i) const { return (planned[i / kWordBits] >> (i % kWordBits)) & 1; }
    // The first position from `i` on whose planned bit is `bit`, or
    // kChunkSize.
    size_t Next(size_t i, bool bit) const;
  };
  // Makes chunk c, which is not there yet.
  Chunk* MakeChunk(size_t c);
  // The chunk made n-th, counting from 1.
  Chunk* ChunkNumbered(uint32_t n) const {
    return &slabs_[(n - 1) / kChunksPerSlab][(n - 1) % kChunksPerSlab];
  }

  // Chunks are made in slabs, so that the thousands of a dense run cost a
  // few allocations and no clearing of their bytes (only of the bits that
  // say which are planned).
  static constexpr size_t kChunksPerSlab = 64;

  // Calls visit for the runs of chunk c, which is made.
  template <typename Visit>
  void VisitRuns(size_t c, Visit& visit) const;

  // By chunk index: the number of the chunk there (ChunkNumbered), 0 where
  // no byte is planned. Half a pointer's size, so that a sparse run's table
  // touches half the pages and a dense run's stays in the cache better.
  std::vector<uint32_t> chunk_numbers_;
  // Bit c % 64 of word c / 64: chunk c is made. ForEachRun goes through
  // these rather than the whole table, most of which a sparse run leaves
  // empty.
  std::vector<uint64_t> made_;
  std::vector<std::unique_ptr<Chunk[]>> slabs_;
  size_t used_in_last_slab_ = kChunksPerSlab;
  size_t planned_ = 0;
  int32_t highest_ = 0;
  std::vector<int32_t> rewritten_;
};

inline void Overlay::Add(int32_t position, uint8_t byte) { AddRun(position, &byte, 1); }

// Inline: a verifying pass plans a byte record's values a batch at a
// time, each chunk looked up once for the bytes that fall in it.
inline void Overlay::AddRun(int32_t first, const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  size_t position = static_cast<size_t>(first);
  const size_t end = position + n;
  while (position < end) {
    const size_t c = position / kChunkSize;
    const uint32_t number = c < chunk_numbers_.size() ? chunk_numbers_[c] : 0;
    Chunk* chunk = number != 0 ? ChunkNumbered(number) : MakeChunk(c);
    const size_t stop = std::min(end, (c + 1) * kChunkSize);
    for (; position < stop; ++position, ++bytes) {
      const size_t i = position % kChunkSize;
      uint64_t& word = chunk->planned[i / kWordBits];
      const uint64_t bit = uint64_t{1} << (i % kWordBits);
      if ((word & bit) == 0) {
        word |= bit;
        ++planned_;
      } else if (chunk->bytes[i] != *bytes) {
        rewritten_.push_back(static_cast<int32_t>(position));
      }
      chunk->bytes[i] = *bytes;
    }
  }
  if (static_cast<int32_t>(end - 1) > highest_) highest_ = static_cast<int32_t>(end - 1);
}

inline size_t Overlay::Chunk::Next(size_t i, bool bit) const {
  while (i < kChunkSize) {
    uint64_t word = planned[i / kWordBits];
    if (!bit) word = ~word;
    word >>= i % kWordBits;
    if (word != 0) return i + static_cast<size_t>(std::countr_zero(word));
    i = (i / kWordBits + 1) * kWordBits;
  }
  return kChunkSize;
}

template <typename Visit>
void Overlay::ForEachRun(Visit visit) const {
  for (size_t word = 0; word < made_.size(); ++word) {
    for (uint64_t made = made_[word]; made != 0; made &= made - 1) {
      const size_t c = word * kWordBits + static_cast<size_t>(std::countr_zero(made));
      VisitRuns(c, visit);
    }
  }
}

template <typename Visit>
void Overlay::VisitRuns(size_t c, Visit& visit) const {
  const Chunk* chunk = ChunkNumbered(chunk_numbers_[c]);
  for (size_t i = chunk->Next(0, true); i < kChunkSize;) {
    const size_t end = chunk->Next(i, false);
    visit(static_cast<int32_t>(c * kChunkSize + i),
          std::string_view(reinterpret_cast<const char*>(chunk->bytes.data()) + i, end - i));
    i = chunk->Next(end, true);
  }
}

}  // namespace morvit

#endif  // MORVIT_PATCH_OVERLAY_H_
