#include "patch/overlay.h"

#include <algorithm>

#include "patch/page_offset.h"

namespace morvit {

void Overlay::Clear() {
  chunk_numbers_.clear();
  made_.clear();
  slabs_.clear();
  used_in_last_slab_ = kChunksPerSlab;
  planned_ = 0;
  highest_ = 0;
  rewritten_.clear();
}

Overlay::Chunk* Overlay::MakeChunk(size_t c) {
  if (c >= chunk_numbers_.size()) {
    // Room for the chunks of every exact position at the first growth, so
    // that the table is not copied as the positions go up (a run's go up
    // and down at random); its pages are touched only as it is filled.
    if (c >= chunk_numbers_.capacity()) {
      chunk_numbers_.reserve(
          std::max(c + 1, static_cast<size_t>(kLastExactPosition) / kChunkSize + 1));
    }
    chunk_numbers_.resize(c + 1);
  }
  if (used_in_last_slab_ == kChunksPerSlab) {
    // Default-initialized: each chunk's planned bits are cleared, its bytes
    // left as they come.
    slabs_.push_back(std::make_unique_for_overwrite<Chunk[]>(kChunksPerSlab));
    used_in_last_slab_ = 0;
  }
  if (c / kWordBits >= made_.size()) made_.resize(c / kWordBits + 1);
  made_[c / kWordBits] |= uint64_t{1} << (c % kWordBits);
  Chunk* const chunk = &slabs_.back()[used_in_last_slab_++];
  // Numbered from 1 in the order made, so that the n-th is in slab
  // (n - 1) / kChunksPerSlab. No more chunks are made than there are chunk
  // indices, which fit in 32 bits as the positions do.
  chunk_numbers_[c] =
      static_cast<uint32_t>((slabs_.size() - 1) * kChunksPerSlab + used_in_last_slab_);
  return chunk;
}

int Overlay::ByteAt(int32_t position, int otherwise) const {
  if (position < 1) return otherwise;
  const size_t c = static_cast<size_t>(position) / kChunkSize;
  if (c >= chunk_numbers_.size() || chunk_numbers_[c] == 0) return otherwise;
  const Chunk& chunk = *ChunkNumbered(chunk_numbers_[c]);
  const size_t i = static_cast<size_t>(position) % kChunkSize;
  return chunk.IsPlanned(i) ? chunk.bytes[i] : otherwise;
}

}  // namespace morvit
