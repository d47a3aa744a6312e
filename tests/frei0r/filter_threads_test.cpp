// Filter instances called from several threads at once, as MLT's parallel export
// (one instance per worker, frames dealt out) and its strips (one instance, the
// same time from several threads) call them: no frame is ever blurred with a
// frame other than its predecessor. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "frei0r/motion_blur_filter.h"

namespace {

constexpr unsigned kWidth = 40, kHeight = 24;
constexpr int kFrames = 12;

using Frame = std::vector<uint32_t>;

// A pattern moving right by two pixels a frame, straight alpha falling off to the right.
Frame MovingFrame(int n) {
  Frame frame(kWidth * kHeight);
  uint8_t* p = reinterpret_cast<uint8_t*>(frame.data());
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x, p += 4) {
      const double u = x - 2.0 * n;
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(u * 0.4) * std::cos(y * 0.3));
      p[1] = static_cast<uint8_t>(128 + 90 * std::cos(u * 0.25));
      p[2] = static_cast<uint8_t>(60 + 3 * y);
      p[3] = static_cast<uint8_t>(255 - 4 * x);
    }
  }
  return frame;
}

double Seconds(int n) { return n / 25.0; }

// Frames in order through one instance: what each frame is when blurred.
std::vector<Frame> InOrder(const std::vector<Frame>& clip) {
  MotionBlurFilter filter(kWidth, kHeight);
  std::vector<Frame> out;
  for (int n = 0; n < kFrames; ++n) {
    Frame result(clip[n].size());
    // Times of their own, far from the threads' below.
    filter.Update(1000.0 + Seconds(n), clip[n].data(), result.data());
    out.push_back(result);
  }
  return out;
}

TEST(FilterThreads, WorkersAndStripsNeverBlurWithAWrongFrame) {
  std::vector<Frame> clip;
  for (int n = 0; n < kFrames; ++n) clip.push_back(MovingFrame(n));
  const std::vector<Frame> blurred = InOrder(clip);
  ASSERT_NE(blurred[2], clip[2]);

  std::vector<Frame> outputs(kFrames, Frame(kWidth * kHeight));
  {
    // Four workers with an instance each, frames dealt out in turn.
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
      workers.emplace_back([&, worker] {
        MotionBlurFilter filter(kWidth, kHeight);
        for (int n = worker; n < kFrames; n += 4) {
          filter.Update(Seconds(n), clip[n].data(), outputs[n].data());
        }
      });
    }
    // Three threads sharing one instance, each frame given three times.
    MotionBlurFilter shared(kWidth, kHeight);
    std::vector<Frame> strips(3 * kFrames, Frame(kWidth * kHeight));
    for (int strip = 0; strip < 3; ++strip) {
      workers.emplace_back([&, strip] {
        for (int n = 0; n < kFrames; ++n) {
          shared.Update(500.0 + Seconds(n), clip[n].data(), strips[3 * n + strip].data());
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (int i = 0; i < 3 * kFrames; ++i) {
      const int n = i / 3;
      EXPECT_TRUE(strips[i] == clip[n] || strips[i] == blurred[n]) << "strip call " << i;
    }
  }
  for (int n = 0; n < kFrames; ++n) {
    EXPECT_TRUE(outputs[n] == clip[n] || outputs[n] == blurred[n]) << "frame " << n;
  }
}

}  // namespace
