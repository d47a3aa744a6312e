// The live blur: with time to spare every frame after a stream's first is the
// frame a whole stream renders (classic: the frame itself, refined: the one
// before it); a gap starts afresh; frames passed through for lateness do not
// spoil the frames after them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "amount/blur_amount.h"
#include "effect/frame_plan.h"
#include "effect/motion_stream.h"
#include "obs/live_blur.h"
#include "obs/plain_pixel_conversion.h"

namespace {

constexpr int kWidth = 48, kHeight = 32, kFrames = 6;

// Frame `t`: a bright square moving right by 3 pixels a frame on a gradient.
std::shared_ptr<const ZoImage> MovingSquare(int t) {
  std::shared_ptr<ZoImage> frame(new ZoImage(kWidth, kHeight, 4, ZoUInt8, 0));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 6 + 3 * t && x < 18 + 3 * t && y >= 10 && y < 22;
      uint8_t* p = frame->PixelAddress(x, y);
      p[0] = 255;
      p[1] = inside ? 250 : static_cast<uint8_t>(4 * x);
      p[2] = inside ? 240 : static_cast<uint8_t>(6 * y);
      p[3] = inside ? 30 : 90;
    }
  return frame;
}

std::vector<uint8_t> Bytes(const ZoImage& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.PixelAddress(0, y), image.PixelAddress(0, y) + 4 * image.width);
  return bytes;
}

// Each frame as a whole stream of the frames renders it (as tavrin-blur does).
std::vector<std::vector<uint8_t>> WholeStream(BlurLook look) {
  StreamSettings settings;
  settings.look = look;
  settings.amount = AmountFromFixed(AmountToFixed(1.0));
  MotionStream stream(settings);
  stream.Replan(PlanFrame(kWidth, kHeight, false, false));
  std::vector<std::vector<uint8_t>> rendered;
  auto render_ready = [&] {
    while (stream.Ready()) {
      ZoImage output(kWidth, kHeight, 4, ZoUInt8, 0);
      stream.Render(*MovingSquare(static_cast<int>(*stream.Ready())), output);
      rendered.push_back(Bytes(output));
    }
  };
  for (int t = 0; t < kFrames; ++t) {
    stream.Take(t, *MovingSquare(t));
    render_ready();
  }
  stream.End();
  render_ready();
  return rendered;
}

LiveBlur::Clock::time_point NoHurry() { return LiveBlur::Clock::now() + std::chrono::hours(1); }

LiveSettings SettingsFor(BlurLook look) {
  LiveSettings settings;
  settings.look = look;
  return settings;
}

TEST(ObsLiveBlur, WithTimeToSpareEachFrameIsTheWholeStreamsFrame) {
  for (BlurLook look : {BlurLook::kClassic, BlurLook::kRefined}) {
    const std::vector<std::vector<uint8_t>> expected = WholeStream(look);
    const int delay = static_cast<int>(FramesAfter(look));
    LiveBlur blur;
    blur.Configure(SettingsFor(look));
    for (int t = 0; t < kFrames; ++t) {
      const LiveOutcome outcome = blur.Process(MovingSquare(t), t > 0, NoHurry());
      if (t < 1 + delay) {
        EXPECT_EQ(outcome, LiveOutcome::kUnblurred) << LookName(look) << " frame " << t;
        continue;
      }
      ASSERT_EQ(outcome, LiveOutcome::kBlurred) << LookName(look) << " frame " << t;
      EXPECT_EQ(Bytes(blur.Output()), expected[t - delay]) << LookName(look) << " frame " << t;
    }
  }
}

TEST(ObsLiveBlur, AGapOrANewLookStartsAfresh) {
  LiveBlur blur;
  for (int t = 0; t < 3; ++t) blur.Process(MovingSquare(t), t > 0, NoHurry());
  EXPECT_EQ(blur.Process(MovingSquare(3), false, NoHurry()), LiveOutcome::kUnblurred);
  EXPECT_EQ(blur.Process(MovingSquare(4), true, NoHurry()), LiveOutcome::kBlurred);
  blur.Configure(SettingsFor(BlurLook::kRefined));
  EXPECT_EQ(blur.Process(MovingSquare(5), true, NoHurry()), LiveOutcome::kUnblurred);
  LiveSettings none;
  none.amount = 0.0;
  blur.Configure(none);
  for (int t = 6; t < 9; ++t) EXPECT_EQ(blur.Process(MovingSquare(t), true, NoHurry()), LiveOutcome::kUnblurred);
}

TEST(ObsLiveBlur, FramesPassedThroughForLatenessLeaveTheNextOnesRight) {
  // Deadlines already past: each frame is late, busy or (when the worker
  // was quicker than the wait) on time; whatever comes out blurred is right.
  const std::vector<std::vector<uint8_t>> expected = WholeStream(BlurLook::kClassic);
  LiveBlur blur;
  int passed = 0;
  for (int round = 0; round < 20; ++round) {
    for (int t = 0; t < kFrames; ++t) {
      const LiveOutcome outcome = blur.Process(MovingSquare(t), t > 0, LiveBlur::Clock::now());
      if (outcome == LiveOutcome::kLate || outcome == LiveOutcome::kBusy) ++passed;
      if (outcome == LiveOutcome::kBlurred) {
        ASSERT_EQ(Bytes(blur.Output()), expected[t]) << "round " << round << " frame " << t;
      }
    }
  }
  EXPECT_GT(passed, 0);
  // With time again (once the worker is done with the last late frame, which
  // it finishes), a new stream is right from its second frame.
  while (blur.Process(MovingSquare(0), false, NoHurry()) == LiveOutcome::kBusy) {
  }
  for (int t = 1; t < kFrames; ++t) {
    ASSERT_EQ(blur.Process(MovingSquare(t), true, NoHurry()), LiveOutcome::kBlurred);
    EXPECT_EQ(Bytes(blur.Output()), expected[t]);
  }
}

TEST(ObsLiveBlur, AFrameThatComesWhileALateOneIsUnderWayIsBlurredNext) {
  // Frame 1's deadline is already past: it goes out late while the worker is
  // still on it. Frame 2 waits for it and follows it, blurred as the whole
  // stream blurs it, not passed through for a busy worker.
  const std::vector<std::vector<uint8_t>> expected = WholeStream(BlurLook::kClassic);
  LiveBlur blur;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(blur.Process(MovingSquare(0), false, NoHurry()), LiveOutcome::kUnblurred);
    blur.Process(MovingSquare(1), true, LiveBlur::Clock::now());
    ASSERT_EQ(blur.Process(MovingSquare(2), true, NoHurry()), LiveOutcome::kBlurred)
        << "round " << round;
    EXPECT_EQ(Bytes(blur.Output()), expected[2]) << "round " << round;
  }
}

// A frame in OBS's I420 layout: the moving square's pixels as Y, U and V.
struct I420Square {
  std::vector<uint8_t> bytes[3];
  FramePlanes planes;

  explicit I420Square(int t) {
    planes.layout = FrameLayout::kI420;
    planes.width = kWidth;
    planes.height = kHeight;
    const float m[12] = {1.164384f, 0.0f, 1.792741f, -0.972945f, 1.164384f, -0.213249f,
                         -0.532909f, 0.301483f, 1.164384f, 2.112402f, 0.0f, -1.133402f};
    for (int i = 0; i < 12; ++i) planes.yuv.m[i] = m[i];
    for (int k = 0; k < 3; ++k) {
      planes.yuv.range_min[k] = 16 / 255.0f;
      planes.yuv.range_max[k] = (k == 0 ? 235 : 240) / 255.0f;
    }
    const std::shared_ptr<const ZoImage> rgb = MovingSquare(t);
    const int sizes[3] = {kWidth * kHeight, kWidth * kHeight / 4, kWidth * kHeight / 4};
    for (int p = 0; p < 3; ++p) {
      bytes[p].resize(sizes[p]);
      planes.data[p] = bytes[p].data();
      planes.linesize[p] = p == 0 ? kWidth : kWidth / 2;
    }
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* pixel = rgb->PixelAddress(x, y);
        bytes[0][y * kWidth + x] = static_cast<uint8_t>(16 + (pixel[1] + 2 * pixel[2] + pixel[3]) * 219 / 1020);
        bytes[1][(y / 2) * (kWidth / 2) + x / 2] = static_cast<uint8_t>(16 + pixel[3] * 224 / 255);
        bytes[2][(y / 2) * (kWidth / 2) + x / 2] = static_cast<uint8_t>(16 + pixel[1] * 224 / 255);
      }
  }
};

TEST(ObsLiveBlur, AFrameInObsLayoutComesBackAsThePlainConversionsOfTheBlur) {
  // What the filter gave before its worker converted: each frame converted on
  // OBS's thread, the host pixels blurred as a whole stream, converted back.
  for (BlurLook look : {BlurLook::kClassic, BlurLook::kRefined}) {
    StreamSettings settings;
    settings.look = look;
    settings.amount = AmountFromFixed(AmountToFixed(1.0));
    MotionStream stream(settings);
    stream.Replan(PlanFrame(kWidth, kHeight, false, false));
    std::vector<std::shared_ptr<ZoImage>> pixels;
    const int delay = static_cast<int>(FramesAfter(look));

    LiveBlur blur;
    blur.Configure(SettingsFor(look));
    int blurred = 0;
    for (int t = 0; t < kFrames; ++t) {
      I420Square expected(t);
      pixels.emplace_back(new ZoImage(kWidth, kHeight, 4, ZoUInt8, 0));
      PlainPlanesToHost(expected.planes, *pixels.back());
      stream.Take(t, *pixels.back(), t == 0);  // as the live blur starts a stream
      bool expect_blurred = false;
      if (stream.Ready()) {
        ZoImage output(kWidth, kHeight, 4, ZoUInt8, 0);
        expect_blurred = stream.Render(*pixels[*stream.Ready()], output).blurred;
        PlainHostToPlanes(output, *pixels.back(), expected.planes);
      }

      std::shared_ptr<PlanesFrame> frame(new PlanesFrame(kWidth, kHeight));
      frame->planes.CopyFrom(I420Square(t).planes);
      const LiveOutcome outcome = blur.Process(frame, t > 0, NoHurry());
      ASSERT_EQ(outcome == LiveOutcome::kBlurred, expect_blurred && t >= 1 + delay)
          << LookName(look) << " frame " << t;
      if (outcome != LiveOutcome::kBlurred) continue;
      ++blurred;
      I420Square shown(t);
      ASSERT_TRUE(frame->planes.CopyInto(shown.planes));
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(shown.bytes[p], expected.bytes[p]) << LookName(look) << " frame " << t;
    }
    EXPECT_EQ(blurred, kFrames - 1 - delay) << LookName(look);
  }
}

}  // namespace
