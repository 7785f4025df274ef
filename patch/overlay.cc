#include "patch/overlay.h"

namespace morvit {

void Overlay::Clear() {
  chunks_.clear();
  planned_ = 0;
  highest_ = 0;
  rewritten_.clear();
}

void Overlay::Add(int32_t position, uint8_t byte) {
  const size_t c = static_cast<size_t>(position) / kChunkSize;
  const size_t i = static_cast<size_t>(position) % kChunkSize;
  if (c >= chunks_.size()) chunks_.resize(c + 1);
  if (chunks_[c] == nullptr) chunks_[c] = std::make_unique<Chunk>();
  Chunk& chunk = *chunks_[c];
  if (!chunk.IsPlanned(i)) {
    chunk.planned[i / kWordBits] |= uint64_t{1} << (i % kWordBits);
    ++planned_;
  } else if (chunk.bytes[i] != byte) {
    rewritten_.push_back(position);
  }
  chunk.bytes[i] = byte;
  if (position > highest_) highest_ = position;
}

int Overlay::ByteAt(int32_t position, int otherwise) const {
  if (position < 1) return otherwise;
  const size_t c = static_cast<size_t>(position) / kChunkSize;
  if (c >= chunks_.size() || chunks_[c] == nullptr) return otherwise;
  const Chunk& chunk = *chunks_[c];
  const size_t i = static_cast<size_t>(position) % kChunkSize;
  return chunk.IsPlanned(i) ? chunk.bytes[i] : otherwise;
}

}  // namespace morvit
