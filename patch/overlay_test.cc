/*
 * Checks Overlay, a sparse map from positions to planned bytes, through its public calls alone.
 * Bytes go in by Add or AddRun, and RunsOf turns what ForEachRun reports into a list that can be
 * compared whole. The expected runs rise by position and break at gaps and at multiples of 256,
 * where a new chunk starts. Size, highest position and single lookups are checked beside the runs,
 * since each could go wrong while the others hold.
 */
#include "patch/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morvit {
namespace {

struct PlannedRun {
  int32_t first;
  std::string bytes;
  bool operator==(const PlannedRun&) const = default;
};

std::vector<PlannedRun> RunsOf(const Overlay& overlay) {
  std::vector<PlannedRun> runs;
  // The bytes are copied out of the view, so the list stays valid when the overlay is later
  // changed or cleared. Runs keep the order of the calls, so comparing lists also checks order.
  overlay.ForEachRun([&](int32_t first, std::string_view bytes) {
    runs.push_back({first, std::string(bytes)});
  });
  return runs;
}

TEST(OverlayTest, PlannedBytesAndRuns) {
  const struct {
    const char* why;
    std::vector<std::pair<int32_t, uint8_t>> writes;
    // Positions 255 to 257 are adjacent but give two runs, as 256 starts a chunk; 62 to 65 stay
    // one run, as 64 does not.
    std::vector<PlannedRun> runs;
    int32_t highest;
  } kCases[] = {
      {"none", {}, {}, 0},
      {"one byte", {{7, 'a'}}, {{7, "a"}}, 7},
      {"a later write wins", {{7, 'a'}, {7, 'b'}}, {{7, "b"}}, 7},
      {"two runs, given out of order", {{9, 'c'}, {3, 'a'}, {4, 'b'}}, {{3, "ab"}, {9, "c"}}, 9},
      {"a run across a chunk's end",
       {{255, 'a'}, {256, 'b'}, {257, 'c'}},
       {{255, "a"}, {256, "bc"}},
       257},
      {"the first position", {{1, 'x'}}, {{1, "x"}}, 1},
      {"a run across 64-position words",
       {{62, 'a'}, {63, 'b'}, {64, 'c'}, {65, 'd'}, {128, 'e'}},
       {{62, "abcd"}, {128, "e"}},
       128},
      {"far apart", {{4194305, 'z'}, {2, 'y'}}, {{2, "y"}, {4194305, "z"}}, 4194305},
  };
  for (const auto& c : kCases) {
    Overlay overlay;
    for (auto [position, byte] : c.writes) overlay.Add(position, byte);
    EXPECT_EQ(RunsOf(overlay), c.runs) << c.why;
    EXPECT_EQ(overlay.highest_position(), c.highest) << c.why;
    // Counts distinct positions, not calls to Add: writing 7 twice must leave a size of 1.
    size_t planned = 0;
    for (const PlannedRun& run : c.runs) planned += run.bytes.size();
    EXPECT_EQ(overlay.size(), planned) << c.why;
    for (const PlannedRun& run : c.runs) {
      for (size_t i = 0; i < run.bytes.size(); ++i) {
        // No byte equals -1, so a position wrongly taken as unplanned cannot pass for a planned
        // value.
        EXPECT_EQ(overlay.ByteAt(run.first + static_cast<int32_t>(i), -1),
                  static_cast<uint8_t>(run.bytes[i]))
            << c.why;
      }
    }
  }
}

// More chunks than a slab holds and than one word of the table's bits
// covers, made from the highest down: the runs still come in order, and a
// cleared overlay starts again from nothing.
TEST(OverlayTest, ManyChunksComeOutInOrder) {
  Overlay overlay;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<PlannedRun> expected;
    // Fills the 71 even chunks and leaves the odd ones empty. Chunk 140 starts its run at 35847
    // with bytes 140 and 141, the higher position added first.
    for (int32_t chunk = 140; chunk >= 0; chunk -= 2) {
      const int32_t first = chunk * 256 + 7;
      overlay.Add(first + 1, static_cast<uint8_t>(chunk + 1));
      overlay.Add(first, static_cast<uint8_t>(chunk));
      // Chunks are made in falling order, so inserting at the front leaves the expected list
      // rising.
      expected.insert(expected.begin(),
                      {first, {static_cast<char>(chunk), static_cast<char>(chunk + 1)}});
    }
    EXPECT_EQ(RunsOf(overlay), expected) << pass;
    EXPECT_EQ(overlay.ByteAt(140 * 256 + 8, -1), 141) << pass;
    // Chunk 139 was never filled, though both its neighbours hold a byte at this same offset.
    EXPECT_EQ(overlay.ByteAt(139 * 256 + 7, -1), -1) << pass;
    overlay.Clear();
    EXPECT_TRUE(RunsOf(overlay).empty()) << pass;
    EXPECT_EQ(overlay.size(), 0u) << pass;
  }
}

TEST(OverlayTest, AWholeChunkIsOneRun) {
  Overlay overlay;
  for (int32_t position = 512; position < 768; ++position) overlay.Add(position, 1);
  const std::vector<PlannedRun> runs = RunsOf(overlay);
  // Must stop the test on failure, because runs[0] is read next.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 512);
  EXPECT_EQ(runs[0].bytes, std::string(256, '\x01'));
}

TEST(OverlayTest, PositionsWithoutAPlannedByteGiveTheOtherValue) {
  Overlay overlay;
  overlay.Add(300, 9);
  // 299 and 301 share a chunk with the planned 300, 511 is that chunk's last position, and 512
  // begins the next.
  for (int32_t position : {-5, 0, 1, 299, 301, 511, 512, 100000}) {
    EXPECT_EQ(overlay.ByteAt(position, 77), 77) << position;
  }
  overlay.Clear();
  EXPECT_TRUE(overlay.empty());
  EXPECT_EQ(overlay.ByteAt(300, 77), 77);
  EXPECT_EQ(overlay.highest_position(), 0);
}

// A run of bytes planned at once is the same as each byte planned in turn:
// the runs, the count, the highest position and the rewritten positions in
// the order met, over runs that cross chunk ends and rewrite one another.
TEST(OverlayTest, ARunPlannedAtOnceIsEachBytePlannedInTurn) {
  const struct {
    const char* why;
    std::vector<std::pair<int32_t, std::string>> runs;
  } kCases[] = {
      {"one run inside a chunk", {{3, "abc"}}},
      {"across a chunk's end", {{250, "0123456789"}}},
      {"over several chunks", {{100, std::string(700, 'q')}}},
      {"rewriting with other and same bytes", {{10, "abcd"}, {12, "xdyz"}, {9, "zab"}}},
      {"a later run below an earlier", {{600, "hi"}, {1, "lo"}}},
      {"the last exact position", {{4194300, "123456"}}},
  };
  for (const auto& c : kCases) {
    Overlay one_by_one;
    Overlay at_once;
    for (const auto& [first, bytes] : c.runs) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        // Add serves as the reference here; its own results are pinned by the table of the first
        // test.
        one_by_one.Add(first + static_cast<int32_t>(i), static_cast<uint8_t>(bytes[i]));
      }
      at_once.AddRun(first, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    EXPECT_EQ(RunsOf(at_once), RunsOf(one_by_one)) << c.why;
    EXPECT_EQ(at_once.size(), one_by_one.size()) << c.why;
    EXPECT_EQ(at_once.highest_position(), one_by_one.highest_position()) << c.why;
    EXPECT_EQ(at_once.rewritten_positions(), one_by_one.rewritten_positions()) << c.why;
  }
}

}  // namespace
}  // namespace morvit
