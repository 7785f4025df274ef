/*
 * Holds written bytes as strings in a map keyed by first offset, and merges on every write so that
 * two ranges have at least one unwritten byte between them. The readers rely on that: the one
 * range that can hold an offset is the last that starts at or before it.
 */
#include "services/platform/byte_overlay.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace morvit {

void ByteOverlay::Write(uint64_t offset, std::string_view bytes) {
  if (bytes.empty()) return;
  const uint64_t stop = offset + bytes.size();
  // The first range that overlaps or touches the write.
  auto it = ranges_.upper_bound(offset);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.size() >= offset) it = before;
  }
  // The write lies wholly inside one range, so it is replaced in place and no neighbour is
  // affected.
  if (it != ranges_.end() && it->first <= offset && it->first + it->second.size() >= stop) {
    std::memcpy(it->second.data() + (offset - it->first), bytes.data(), bytes.size());
    return;
  }
  uint64_t start = offset;
  std::string merged;
  if (it != ranges_.end() && it->first < offset) {
    // Extending a range in place keeps its capacity, so that a file written
    // from start to end a piece at a time is copied only as it grows.
    start = it->first;
    merged = std::move(it->second);
    merged.resize(offset - start);
    merged.append(bytes);
    it = ranges_.erase(it);
  } else {
    merged.assign(bytes);
  }
  // With "abcd" at 4, a write of 3 bytes at 2 has stop 5: the tail from index 1, "bcd", is kept
  // and the merged range covers 2 to 7. A range that starts exactly at stop is joined whole.
  while (it != ranges_.end() && it->first <= stop) {
    const uint64_t end = it->first + it->second.size();
    if (end > stop) merged.append(it->second, stop - it->first);
    it = ranges_.erase(it);
  }
  ranges_.emplace_hint(it, start, std::move(merged));
}

void ByteOverlay::Reset(std::string bytes) {
  ranges_.clear();
  if (!bytes.empty()) ranges_.emplace(0, std::move(bytes));
}

void ByteOverlay::Cut(uint64_t size) {
  auto it = ranges_.lower_bound(size);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    // This range starts below size, so shortening it never leaves an empty range in the map.
    if (before->first + before->second.size() > size) before->second.resize(size - before->first);
  }
  ranges_.erase(it, ranges_.end());
}

std::optional<uint8_t> ByteOverlay::ByteAt(uint64_t offset) const {
  auto it = ranges_.upper_bound(offset);
  if (it == ranges_.begin()) return std::nullopt;
  --it;
  if (offset - it->first >= it->second.size()) return std::nullopt;
  return static_cast<uint8_t>(it->second[offset - it->first]);
}

void ByteOverlay::CopyInto(uint64_t offset, char* buffer, size_t n) const {
  const uint64_t stop = offset + n;
  auto it = ranges_.upper_bound(offset);
  if (it != ranges_.begin()) --it;
  for (; it != ranges_.end() && it->first < stop; ++it) {
    const uint64_t low = std::max(offset, it->first);
    const uint64_t high = std::min<uint64_t>(stop, it->first + it->second.size());
    // The first range may end before offset; high - low would then wrap around, being unsigned.
    if (low < high)
      std::memcpy(buffer + (low - offset), it->second.data() + (low - it->first), high - low);
  }
}

}  // namespace morvit
