// The deep midpoint blur: its fast path against the plain one, bit for bit, on
// pseudo-random float frames (values below 0 and above 1) and flows of many
// shapes, long paths included, at both qualities, in the portable and the wide
// lanes and at several thread counts; and float values averaged as they are.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "blur/midpoint_blur_deep.h"
#include "blur_test_util.h"
#include "image/wide_vectors.h"
#include "image/worker_threads.h"
#include "tests/support/deep_frames.h"

namespace {

// A deep frame wrapping its own memory, `padding` spare bytes after every row.
class PaddedDeepFrame {
 public:
  PaddedDeepFrame(int width, int height, int padding, int bottom_up)
      : bytes_(static_cast<size_t>(width * 16 + padding) * height + 1),
        image_(bytes_.data(), width, height, width * 16 + padding, 4, ZoFloat, bottom_up) {}
  ZoImage& image() { return image_; }

 private:
  std::vector<uint8_t> bytes_;
  ZoImage image_;
};

struct DeepShape {
  int width, height;            // frame
  int flow_width, flow_height;  // flow
  float flow_limit;             // largest flow component, flow pixels
  float amount;
  int padding;                  // bytes after each row; 4 puts rows off 16-byte alignment
  int bottom_up;                // the source, the output and the flow
  bool smooth;                  // a steady pan instead of random vectors: lanes side by side
};

// Non-finite and far too long vectors among the others.
void SprinkleNonFinite(ZoImage& flow) {
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e20f, -3e4f};
  int i = 0;
  for (int y = 0; y < flow.height; y += 3)
    for (int x = (y / 3) % 4; x < flow.width; x += 5) blur_test::SetVector(flow, x, y, specials[i++ % 4], 1.0f);
}

void FillSmoothPan(ZoImage& flow, float limit) {
  for (int y = 0; y < flow.height; ++y)
    for (int x = 0; x < flow.width; ++x) {
      const float u = limit * (0.5f + 0.5f * static_cast<float>(x) / static_cast<float>(flow.width));
      blur_test::SetVector(flow, x, y, u, 0.1f * u);
    }
}

class DeepFastBlur : public ::testing::Test {
 protected:
  void SetUp() override { was_wide_ = WideVectorsEnabled(); }
  void TearDown() override {
    SetWideVectorsEnabled(was_wide_);
    StopWorkerThreads();
  }

 private:
  bool was_wide_ = false;
};

TEST_F(DeepFastBlur, MatchesThePlainPathAtEveryThreadCount) {
  const DeepShape shapes[] = {
      {64, 48, 32, 24, 8.0f, 1.0f, 0, 0, false},      // ordinary vectors
      {301, 37, 151, 19, 30.0f, 1.0f, 4, 1, false},   // long paths across tiles, unaligned rows
      {129, 33, 65, 17, 12.0f, 10.0f, 0, 0, false},   // very long paths (hundreds of samples)
      {257, 35, 129, 18, 0.3f, 1.0f, 0, 0, false},    // mostly under one pixel
      {283, 41, 142, 21, 25.0f, 1.0f, 8, 1, true},    // a pan: lanes side by side
      {1, 9, 1, 4, 4.0f, 1.0f, 0, 0, false},          // one column
      {9, 1, 4, 1, 4.0f, 1.0f, 0, 1, false},          // one row
      {33, 17, 8, 4, 3.0f, -2.5f, 0, 0, false},       // negative amount, quarter-size flow
  };
  uint32_t seed = 3100;
  for (const DeepShape& s : shapes) {
    PaddedDeepFrame source(s.width, s.height, s.padding, s.bottom_up);
    deep_test::FillDeepRandom(source.image(), -0.5f, 4.0f, ++seed);
    deep_test::DeepPixel(source.image(), s.width / 2, s.height / 2)[1] = 50.0f;  // a highlight
    auto flow = blur_test::MakeFlow(s.flow_width, s.flow_height, s.bottom_up);
    blur_test::FillFlowRandom(*flow, s.flow_limit, ++seed);
    if (s.smooth) FillSmoothPan(*flow, s.flow_limit);
    SprinkleNonFinite(*flow);
    // Neighbour frames of the other memory order, for the samples off the frame.
    PaddedDeepFrame previous(s.width, s.height, s.padding, 1 - s.bottom_up);
    deep_test::FillDeepRandom(previous.image(), -0.5f, 4.0f, ++seed);
    PaddedDeepFrame next(s.width, s.height, s.padding, 1 - s.bottom_up);
    deep_test::FillDeepRandom(next.image(), -0.5f, 4.0f, ++seed);
    const NeighbourFrames modes[] = {NeighbourFrames(), {&previous.image(), &next.image()}};
    for (const NeighbourFrames& neighbours : modes) {
      for (int quality : {1, 0}) {
        StopWorkerThreads();
        PaddedDeepFrame reference(s.width, s.height, s.padding, s.bottom_up);
        ZoMidpointMotionBlurDeepReference(reference.image(), source.image(), *flow, s.amount,
                                          quality, neighbours);
        if (s.width > 1 && s.height > 1) {
          EXPECT_FALSE(deep_test::SameDeepFrames(source.image(), reference.image()))
              << "nothing blurred";
        }
        for (bool wide : {false, true}) {
          if (wide && !WideVectorsAvailable()) continue;
          SetWideVectorsEnabled(wide);
          for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message()
                         << s.width << " x " << s.height << " frame, " << s.flow_width << " x "
                         << s.flow_height << " flow, amount " << s.amount << ", quality "
                         << quality << (wide ? ", wide" : ", portable") << ", " << threads
                         << " threads, neighbours " << (&neighbours - modes));
            StartWorkerThreads(threads);
            PaddedDeepFrame fast(s.width, s.height, s.padding, s.bottom_up);
            ZoMidpointMotionBlurDeep(fast.image(), source.image(), *flow, s.amount, quality,
                                     neighbours);
            EXPECT_TRUE(deep_test::SameDeepFrames(reference.image(), fast.image()));
          }
        }
      }
    }
  }
}

// Paths that end a step or two past an edge, where the samples are held to it
// or taken from the neighbour frames.
TEST_F(DeepFastBlur, PathsEndingJustPastAnEdgeMatchThePlainPath) {
  blur_test::ForEachPanEndingNearAnEdge([](const ZoImage& bytes, const ZoImage& flow) {
    auto source = deep_test::MakeDeep(bytes.width, bytes.height);
    deep_test::FillDeepRandom(*source, -1.0f, 2.0f, static_cast<uint32_t>(bytes.width));
    auto previous = deep_test::MakeDeep(bytes.width, bytes.height);
    deep_test::FillDeepRandom(*previous, -1.0f, 2.0f, 70u + static_cast<uint32_t>(bytes.width));
    auto next = deep_test::MakeDeep(bytes.width, bytes.height);
    deep_test::FillDeepRandom(*next, -1.0f, 2.0f, 90u + static_cast<uint32_t>(bytes.width));
    const NeighbourFrames modes[] = {NeighbourFrames(), {previous.get(), next.get()}};
    for (const NeighbourFrames& neighbours : modes) {
      for (int quality : {1, 0}) {
        auto reference = deep_test::MakeDeep(bytes.width, bytes.height);
        ZoMidpointMotionBlurDeepReference(*reference, *source, flow, 1.0f, quality, neighbours);
        for (bool wide : {false, true}) {
          if (wide && !WideVectorsAvailable()) continue;
          SetWideVectorsEnabled(wide);
          SCOPED_TRACE(testing::Message() << "quality " << quality
                                          << (wide ? ", wide" : ", portable") << ", neighbours "
                                          << (&neighbours - modes));
          auto fast = deep_test::MakeDeep(bytes.width, bytes.height);
          ZoMidpointMotionBlurDeep(*fast, *source, flow, 1.0f, quality, neighbours);
          EXPECT_TRUE(deep_test::SameDeepFrames(*reference, *fast));
        }
      }
    }
  });
}

// Values are averaged as they are: a uniform frame of values outside 0..1 comes
// back exactly under any motion (nothing clamped or rounded), and a bright
// column spreads into a streak holding its light, every value between the
// column's and the background's.
TEST(DeepMidpointBlur, AveragesFloatValuesAsTheyAre) {
  for (int quality : {1, 0}) {
    SCOPED_TRACE(quality);
    auto flow = blur_test::MakeFlow(40, 10);
    blur_test::FillFlow(*flow, 3.0f, 0.0f);  // 6 frame pixels a frame
    const float uniform[4] = {1.0f, 50.0f, -0.25f, 1.5f};
    auto source = deep_test::MakeDeep(80, 20);
    deep_test::FillDeep(*source, uniform);
    auto output = deep_test::MakeDeep(80, 20);
    ZoMidpointMotionBlurDeep(*output, *source, *flow, 1.0f, quality);
    EXPECT_TRUE(deep_test::SameDeepFrames(*source, *output));

    const float black[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    deep_test::FillDeep(*source, black);
    for (int y = 0; y < 20; ++y) deep_test::DeepPixel(*source, 40, y)[1] = 50.0f;
    ZoMidpointMotionBlurDeep(*output, *source, *flow, 1.0f, quality);
    double light = 0.0;
    int lit = 0;
    for (int x = 0; x < 80; ++x) {
      const float v = deep_test::DeepPixel(*output, x, 10)[1];
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 50.0f) << "x " << x;
      light += v;
      lit += v > 0.0f;
    }
    EXPECT_NEAR(light, 50.0, 50.0 * 1e-5);
    EXPECT_GE(lit, 5);
  }
}

}  // namespace
