#include "patch/overlay.h"

#include <algorithm>

#include "patch/page_offset.h"

namespace morvit {

void Overlay::Clear() {
  chunks_.clear();
  planned_bits_.clear();
  made_.clear();
  slabs_.clear();
  used_in_last_slab_ = kChunksPerSlab;
  planned_ = 0;
  highest_ = 0;
  rewritten_.clear();
}

Overlay::Chunk* Overlay::MakeChunk(size_t c) {
  if (c >= chunks_.size()) {
    // Room for the chunks of every exact position at the first growth, so
    // that the table is not copied as the positions go up (a run's go up
    // and down at random); its pages are touched only as it is filled.
    if (c >= chunks_.capacity()) {
      const size_t room = std::max(c + 1, static_cast<size_t>(kLastExactPosition) / kChunkSize + 1);
      chunks_.reserve(room);
      planned_bits_.reserve(room);
    }
    chunks_.resize(c + 1);
    planned_bits_.resize(c + 1);
  }
  if (used_in_last_slab_ == kChunksPerSlab) {
    // Default-initialized: the bytes are left as they come; the chunk's
    // planned bits, apart, are all clear.
    slabs_.push_back(std::make_unique_for_overwrite<Chunk[]>(kChunksPerSlab));
    used_in_last_slab_ = 0;
  }
  if (c / kWordBits >= made_.size()) made_.resize(c / kWordBits + 1);
  made_[c / kWordBits] |= uint64_t{1} << (c % kWordBits);
  chunks_[c] = &slabs_.back()[used_in_last_slab_++];
  return chunks_[c];
}

int Overlay::ByteAt(int32_t position, int otherwise) const {
  if (position < 1) return otherwise;
  const size_t c = static_cast<size_t>(position) / kChunkSize;
  if (c >= planned_bits_.size()) return otherwise;
  const size_t i = static_cast<size_t>(position) % kChunkSize;
  if (((planned_bits_[c][i / kWordBits] >> (i % kWordBits)) & 1) == 0) return otherwise;
  return chunks_[c]->bytes[i];
}

}  // namespace morvit
