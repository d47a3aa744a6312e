// Chain positions to the clip's own frames, and the clip's length, at several
// pairs of rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mlt/source_position.h"

namespace {

struct RateCase {
  double chain_fps, source_fps;
  int64_t position, source_position;
};

TEST(SourcePosition, ChainFramesToSourceFrames) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RateCase cases[] = {
      {25, 25, 0, 0},          {25, 25, 1234, 1234},
      {25, 30, 1, 1},          {25, 30, 5, 6},  // a 30 fps clip in 25 fps: 1.2 source frames a frame
      {25, 30, 49, 58},        {30, 25, 1, 0},  // a 25 fps clip in 30 fps: frames shown again
      {30, 25, 6, 5},          {30000.0 / 1001, 30000.0 / 1001, 999, 999},
      {25, 30000.0 / 1001, 25, 29},  // one second in: frame 29 of 29.97 (it starts at 0.9676 s)
      {30000.0 / 1001, 24000.0 / 1001, 5, 4},
      {0, 25, 7, 7},           {25, nan, 7, 7},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(SourcePositionOf(c.position, c.chain_fps, c.source_fps), c.source_position)
        << c.position << " at " << c.chain_fps << " fps of a " << c.source_fps << " fps clip";
  }
}

TEST(SourcePosition, ClipLengthInItsOwnFrames) {
  EXPECT_EQ(SourceLengthOf(50, 25, 25), 50);
  EXPECT_EQ(SourceLengthOf(50, 25, 30), 60);  // 2 s of a 30 fps clip
  EXPECT_EQ(SourceLengthOf(60, 30, 25), 50);
  EXPECT_EQ(SourceLengthOf(84, 25, 30000.0 / 1001), 101);
  EXPECT_EQ(SourceLengthOf(12, -1, 25), 12);
}

}  // namespace
