// The midpoint blur: its samples sit at the midpoints of equal parts of the path,
// it counts what the classic blur counts, samples off the frame take the edge
// or, given the neighbour frames, come from the one on their time's side, and
// it keeps the classic blur's rules for short vectors and threads.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "blur/flow_motion_blur.h"
#include "blur/midpoint_blur.h"
#include "blur_test_util.h"
#include "image/wide_vectors.h"
#include "image/worker_threads.h"

namespace {

using blur_test::FillFlow;
using blur_test::MakeFlow;
using blur_test::MakeFrame;

TEST(MidpointBlur, SamplesSitAtTheMidpointsOfEqualParts) {
  const struct {
    float dx;
    int64_t count;
    float places[5];  // frame pixels from the pixel, sample by sample
  } cases[] = {{0.0f, 3, {0.0f, 0.0f, 0.0f}},
               {3.0f, 3, {-1.0f, 0.0f, 1.0f}},
               {-4.0f, 5, {1.6f, 0.8f, 0.0f, -0.8f, -1.6f}},
               {2.0f, 4, {-0.75f, -0.25f, 0.25f, 0.75f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " in " << c.count);
    const MidpointSteps steps = MidpointStepsOf(c.dx, 0.0f, c.count);
    for (int64_t i = 0; i < c.count; ++i) {
      EXPECT_FLOAT_EQ(c.places[i], MidpointOffset(i, steps) * steps.x) << i;
      // Opposite samples lie exactly opposite.
      EXPECT_EQ(-MidpointOffset(i, steps), MidpointOffset(c.count - 1 - i, steps));
    }
  }
}

// A bright column in a black frame, blurred horizontally by an odd whole length
// L at high quality: the L samples fall one pixel apart on the pixels themselves,
// so each pixel is the box mean of the L pixels around it. The classic blur's
// samples reach the path's ends and smear the column over a longer span.
TEST(MidpointBlur, AnOddWholeLengthIsABoxOfThatManyPixels) {
  for (int length : {3, 5, 9}) {
    SCOPED_TRACE(length);
    const int width = 32, bright = 16;
    auto source = MakeFrame(width, 4);
    std::vector<uint8_t> columns(width, 0);
    columns[bright] = 255;
    blur_test::FillColumns(*source, columns);
    auto flow = MakeFlow(width / 2, 2);
    FillFlow(*flow, length / 2.0f, 0.0f);  // two frame pixels per flow pixel
    auto midpoint = MakeFrame(width, 4), classic = MakeFrame(width, 4);
    ZoMidpointMotionBlur(*midpoint, *source, *flow, 1.0f, 1);
    ZoFlowMotionBlur(*classic, *source, *flow, 1.0f, 1);
    const int reach = length / 2;
    const uint8_t share = static_cast<uint8_t>(255.0f / length + 0.5f);
    for (int x = 0; x < width; ++x) {
      const uint8_t expected = (x >= bright - reach && x <= bright + reach) ? share : 0;
      blur_test::ExpectPixel(*midpoint, x, 1, {expected, expected, expected, expected});
    }
    EXPECT_NE(0, blur_test::GetPixel(*classic, bright + reach + 1, 1).c1);
  }
}

// Samples that fall off the frame take the nearest edge pixel: a pixel whose
// path of odd whole length L runs past an edge is the mean of L pixels, those
// beyond the edge counted as the edge's own, at both qualities, along rows and
// along columns. (Dropping them would average the in-frame samples alone.)
TEST(MidpointBlur, SamplesOffTheFrameTakeTheEdgePixel) {
  const int size = 12;
  std::vector<uint8_t> ramp(size);
  for (int i = 0; i < size; ++i) ramp[i] = static_cast<uint8_t>(10 + 20 * i);
  const struct {
    int at;      // the pixel, along the blur
    int length;  // L, frame pixels
  } cases[] = {{size - 1, 5}, {0, 5}, {1, 9}, {size - 2, 7}, {0, 3}};
  for (bool along_rows : {true, false}) {
    const int width = along_rows ? size : 4, height = along_rows ? 4 : size;
    auto source = MakeFrame(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t v = ramp[along_rows ? x : y];
        blur_test::SetPixel(*source, x, y, {v, v, v, v});
      }
    for (const auto& c : cases) {
      auto flow = MakeFlow(width / 2, height / 2);  // two frame pixels per flow pixel
      const float half = c.length / 2.0f;
      FillFlow(*flow, along_rows ? half : 0.0f, along_rows ? 0.0f : half);
      float total = 0.0f;
      for (int k = -(c.length / 2); k <= c.length / 2; ++k) {
        const int place = c.at + k < 0 ? 0 : (c.at + k >= size ? size - 1 : c.at + k);
        total += ramp[place];
      }
      const int expected = static_cast<int>(total / c.length + 0.5f);
      for (int high_quality : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "rows " << along_rows << " at " << c.at << " length "
                                        << c.length << " high " << high_quality);
        auto output = MakeFrame(width, height);
        ZoMidpointMotionBlur(*output, *source, *flow, 1.0f, high_quality);
        const int x = along_rows ? c.at : 1, y = along_rows ? 1 : c.at;
        EXPECT_NEAR(expected, blur_test::GetPixel(*output, x, y).c1, 1);
        auto plain = MakeFrame(width, height);
        ZoMidpointMotionBlurReference(*plain, *source, *flow, 1.0f, high_quality);
        EXPECT_TRUE(blur_test::SameFrames(*plain, *output));
      }
    }
  }
}

// With neighbour frames, a sample off the frame comes from the frame after when
// it lies past the pixel along the vector (later in the shutter), from the frame
// before when it lies behind; at the place moved by one frame's motion, which
// for a pan lies on that frame. Uniform frames of three colours show which frame
// each sample came from; a missing neighbour leaves that side held to the edge.
TEST(MidpointBlur, SamplesOffTheFrameComeFromTheNeighbourOnTheirSide) {
  const int width = 24, height = 6;
  const blur_test::Rgba own{255, 200, 0, 0}, before{255, 0, 200, 0}, after{255, 0, 0, 200};
  auto frame = MakeFrame(width, height);
  auto previous = MakeFrame(width, height);
  auto next = MakeFrame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      blur_test::SetPixel(*frame, x, y, own);
      blur_test::SetPixel(*previous, x, y, before);
      blur_test::SetPixel(*next, x, y, after);
    }
  auto flow = MakeFlow(width / 2, height / 2);
  FillFlow(*flow, 3.0f, 0.0f);  // 6 frame pixels a frame; samples reach 3 past the pixel
  const struct {
    const char* name;
    bool has_previous, has_next;
  } modes[] = {{"both", true, true}, {"before only", true, false}, {"after only", false, true}};
  for (const auto& mode : modes) {
    NeighbourFrames neighbours;
    if (mode.has_previous) neighbours.previous = previous.get();
    if (mode.has_next) neighbours.next = next.get();
    for (int high_quality : {1, 0}) {
      SCOPED_TRACE(testing::Message() << mode.name << " high " << high_quality);
      auto output = MakeFrame(width, height);
      ZoMidpointMotionBlur(*output, *frame, *flow, 1.0f, high_quality, neighbours);
      const blur_test::Rgba left = blur_test::GetPixel(*output, 0, 2);
      const blur_test::Rgba middle = blur_test::GetPixel(*output, width / 2, 2);
      const blur_test::Rgba right = blur_test::GetPixel(*output, width - 1, 2);
      EXPECT_EQ(middle.c1, own.c1);
      EXPECT_EQ(middle.c2 + middle.c3, 0);
      // Behind the pixel at the left edge: the frame before; ahead at the right:
      // the frame after; never the other one.
      EXPECT_EQ(left.c2 > 0, mode.has_previous);
      EXPECT_EQ(left.c3, 0);
      EXPECT_EQ(right.c3 > 0, mode.has_next);
      EXPECT_EQ(right.c2, 0);
      auto plain = MakeFrame(width, height);
      ZoMidpointMotionBlurReference(*plain, *frame, *flow, 1.0f, high_quality, neighbours);
      EXPECT_TRUE(blur_test::SameFrames(*plain, *output));
    }
  }
  // A neighbour of another size is left out: the samples are held to the edge.
  auto small = MakeFrame(width - 1, height);
  NeighbourFrames mismatched;
  mismatched.previous = small.get();
  mismatched.next = small.get();
  auto held = MakeFrame(width, height);
  ZoMidpointMotionBlur(*held, *frame, *flow, 1.0f, 1, mismatched);
  EXPECT_TRUE(blur_test::SameFrames(*frame, *held));
}

TEST(MidpointBlur, KeepsTheClassicRulesForStillAndShortMotion) {
  auto source = MakeFrame(24, 16);
  blur_test::FillFrameRandom(*source, 7);
  const struct {
    float flow;  // flow pixels, horizontal
    int high_quality;
  } cases[] = {{0.0f, 1}, {0.0f, 0}, {0.2f, 0}};  // still; under one frame pixel at low
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flow << " high " << c.high_quality);
    auto flow = MakeFlow(12, 8);
    FillFlow(*flow, c.flow, 0.0f);
    auto output = MakeFrame(24, 16);
    ZoMidpointMotionBlur(*output, *source, *flow, 1.0f, c.high_quality);
    EXPECT_TRUE(blur_test::SameFrames(*source, *output));
  }
}

class MidpointBlurLanes : public ::testing::Test {
 protected:
  void SetUp() override { was_wide_ = WideVectorsEnabled(); }
  void TearDown() override { SetWideVectorsEnabled(was_wide_); }

 private:
  bool was_wide_ = false;
};

// The fast spans against the plain ones, byte for byte, in the portable lanes and
// in the wide ones where the processor has them, on pseudo-random frames and
// flows: sizes that are and are not multiples of the flow or of the lanes, one
// row or column, bottom-up memory, long paths leaving the frame, and vectors
// that are not finite or far too long; without neighbour frames, with both
// (of the other memory order) and with the one before only.
TEST_F(MidpointBlurLanes, FastSpansMatchTheReference) {
  const struct {
    int width, height, flow_width, flow_height;
    float flow_limit, amount;
    int bottom_up;
  } shapes[] = {{64, 48, 32, 24, 8.0f, 1.0f, 0},  {64, 48, 16, 12, 4.0f, 2.5f, 1},
                {721, 5, 360, 2, 6.0f, 1.0f, 0},  {40, 30, 20, 15, 40.0f, 1.0f, 0},
                {25, 19, 12, 9, 5.0f, 0.3f, 1},   {1, 9, 1, 4, 4.0f, 1.0f, 0},
                {9, 1, 4, 1, 4.0f, 1.0f, 1},      {131, 7, 65, 3, 2.0f, 10.0f, 0}};
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e20f, -3e4f};
  uint32_t seed = 1;
  for (const auto& shape : shapes) {
    auto source = MakeFrame(shape.width, shape.height, shape.bottom_up);
    blur_test::FillFrameRandom(*source, seed++);
    auto flow = MakeFlow(shape.flow_width, shape.flow_height, shape.bottom_up);
    blur_test::FillFlowRandom(*flow, shape.flow_limit, seed++);
    for (int i = 0; i < 4 && i < shape.flow_width * shape.flow_height; i += 1) {
      const int at = (i * 7) % (shape.flow_width * shape.flow_height);
      blur_test::SetVector(*flow, at % shape.flow_width, at / shape.flow_width, specials[i], 1.0f);
    }
    auto previous = MakeFrame(shape.width, shape.height, 1 - shape.bottom_up);
    blur_test::FillFrameRandom(*previous, seed++);
    auto next = MakeFrame(shape.width, shape.height, 1 - shape.bottom_up);
    blur_test::FillFrameRandom(*next, seed++);
    const NeighbourFrames modes[] = {NeighbourFrames(), {previous.get(), next.get()},
                                     {previous.get(), nullptr}};
    for (const NeighbourFrames& neighbours : modes) {
      for (int high_quality : {1, 0}) {
        auto plain = MakeFrame(shape.width, shape.height, shape.bottom_up);
        ZoMidpointMotionBlurReference(*plain, *source, *flow, shape.amount, high_quality,
                                      neighbours);
        for (bool wide : {false, true}) {
          if (wide && !WideVectorsAvailable()) continue;
          SetWideVectorsEnabled(wide);
          SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " high "
                                          << high_quality << " wide " << wide << " neighbours "
                                          << (&neighbours - modes));
          auto fast = MakeFrame(shape.width, shape.height, shape.bottom_up);
          ZoMidpointMotionBlur(*fast, *source, *flow, shape.amount, high_quality, neighbours);
          EXPECT_TRUE(blur_test::SameFrames(*plain, *fast));
        }
      }
    }
  }
}

// Paths that end a step or two past an edge, in both kinds of lanes, without
// and with neighbour frames (whose places then lie near their own edges too).
TEST_F(MidpointBlurLanes, PathsEndingJustPastAnEdgeMatchTheReference) {
  blur_test::ForEachPanEndingNearAnEdge([](const ZoImage& source, const ZoImage& flow) {
    auto previous = MakeFrame(source.width, source.height);
    blur_test::FillFrameRandom(*previous, 31u + static_cast<uint32_t>(source.width));
    auto next = MakeFrame(source.width, source.height);
    blur_test::FillFrameRandom(*next, 57u + static_cast<uint32_t>(source.width));
    const NeighbourFrames modes[] = {NeighbourFrames(), {previous.get(), next.get()}};
    for (const NeighbourFrames& neighbours : modes) {
      for (int high_quality : {1, 0}) {
        auto plain = MakeFrame(source.width, source.height);
        ZoMidpointMotionBlurReference(*plain, source, flow, 1.0f, high_quality, neighbours);
        for (bool wide : {false, true}) {
          if (wide && !WideVectorsAvailable()) continue;
          SetWideVectorsEnabled(wide);
          SCOPED_TRACE(testing::Message() << "high " << high_quality << " wide " << wide
                                          << " neighbours " << (&neighbours - modes));
          auto fast = MakeFrame(source.width, source.height);
          ZoMidpointMotionBlur(*fast, source, flow, 1.0f, high_quality, neighbours);
          EXPECT_TRUE(blur_test::SameFrames(*plain, *fast));
        }
      }
    }
  });
}

class MidpointBlurThreads : public ::testing::Test {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

// Rows go to the worker threads in bands; every count gives the bytes of one,
// without and with neighbour frames.
TEST_F(MidpointBlurThreads, SameBytesAtEveryThreadCount) {
  auto source = MakeFrame(97, 61);
  blur_test::FillFrameRandom(*source, 11);
  auto flow = MakeFlow(48, 30);
  blur_test::FillFlowRandom(*flow, 6.0f, 12);
  auto previous = MakeFrame(97, 61);
  blur_test::FillFrameRandom(*previous, 13);
  auto next = MakeFrame(97, 61);
  blur_test::FillFrameRandom(*next, 14);
  const NeighbourFrames modes[] = {NeighbourFrames(), {previous.get(), next.get()}};
  for (const NeighbourFrames& neighbours : modes) {
    for (int high_quality : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "high " << high_quality << " neighbours "
                                      << (&neighbours - modes));
      StartWorkerThreads(1);
      auto single = MakeFrame(97, 61);
      ZoMidpointMotionBlur(*single, *source, *flow, 1.5f, high_quality, neighbours);
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        StartWorkerThreads(threads);
        auto output = MakeFrame(97, 61);
        ZoMidpointMotionBlur(*output, *source, *flow, 1.5f, high_quality, neighbours);
        EXPECT_TRUE(blur_test::SameFrames(*single, *output));
      }
    }
  }
}

}  // namespace
