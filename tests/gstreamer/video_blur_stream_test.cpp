// The element's stream logic without GStreamer: frames left out (QoS), a new
// amount mid-shot and the look's held frame, against one plain motion stream
// over every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "amount/blur_amount.h"
#include "effect/motion_stream.h"
#include "gstreamer/video_blur_stream.h"

namespace {

constexpr int kWidth = 48, kHeight = 32;

// Frame `index` of a texture moving 2 pixels right and 1 down a frame, with a
// bright bar at a place of its own in each frame, so that a wrong neighbour shows.
HostImage MovingFrame(int index) {
  HostImage frame(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x - 2.0 * index, v = y - 1.0 * index;
      const double value = 127.5 + 60.0 * std::sin(u * 0.31 + std::cos(v * 0.17) * 2.0) +
                           60.0 * std::cos(v * 0.23 - u * 0.05);
      uint8_t* p = frame.bytes() + 4 * (y * kWidth + x);
      const uint8_t grey = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      p[0] = 255;
      p[1] = x == 3 + 4 * index ? 255 : grey;
      p[2] = static_cast<uint8_t>(255 - grey);
      p[3] = static_cast<uint8_t>((grey * 3) & 0xFF);
    }
  }
  return frame;
}

std::vector<HostImage> Clip(int count) {
  std::vector<HostImage> clip;
  for (int i = 0; i < count; ++i) clip.push_back(MovingFrame(i));
  return clip;
}

// Every frame of `clip` through one motion stream, as a shot with nothing left
// out; a look that holds no frame shows its first frame unblurred.
std::vector<HostImage> PlainStream(BlurLook look, double amount, const std::vector<HostImage>& clip) {
  StreamSettings settings;
  settings.look = look;
  settings.amount = AmountFromFixed(AmountToFixed(amount));
  MotionStream stream(settings);
  stream.Replan(PlanFrame(kWidth, kHeight, true, false));
  std::vector<HostImage> rendered(clip);
  auto render_ready = [&] {
    while (const std::optional<int64_t> ready = stream.Ready()) {
      ZoImage output = rendered[*ready].Wrap();
      stream.Render(clip[*ready].Wrap(), output);
    }
  };
  for (size_t i = 0; i < clip.size(); ++i) {
    stream.Take(static_cast<int64_t>(i), clip[i].Wrap(), i == 0 && FramesAfter(look) == 0);
    render_ready();
  }
  stream.End();
  render_ready();
  return rendered;
}

// What went out, by the index each frame was pushed with.
std::map<int, HostImage> Outputs(std::deque<OutputFrame> frames, const std::vector<HostImage>& clip) {
  std::map<int, HostImage> outputs;
  for (OutputFrame& frame : frames) {
    const int index = *static_cast<int*>(frame.tag.get());
    outputs[index] = frame.blurred ? frame.pixels : clip[index];
  }
  return outputs;
}

FrameTag Tag(int index) { return std::make_shared<int>(index); }

bool Same(const HostImage& a, const HostImage& b) {
  return a.size() == b.size() && std::memcmp(a.bytes(), b.bytes(), a.size()) == 0;
}

struct DropCase {
  std::string name;
  BlurLook look;
  std::vector<int> late;  // the frames that arrive too late to be shown
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class VideoBlurStreamDrops : public testing::TestWithParam<DropCase> {};

// Each frame shown equals the same frame of the shot with nothing left out: a
// frame left out is still measured against; none is shown twice or out of order.
TEST_P(VideoBlurStreamDrops, FramesShownEqualTheShotWithoutDrops) {
  const DropCase& c = GetParam();
  const std::vector<HostImage> clip = Clip(7);
  VideoBlurStream stream(c.look);
  stream.Configure(1.5, true);
  std::deque<OutputFrame> all;
  for (int i = 0; i < static_cast<int>(clip.size()); ++i) {
    stream.Push(clip[i], Tag(i), std::find(c.late.begin(), c.late.end(), i) != c.late.end());
    for (OutputFrame& f : stream.TakeOutputs()) all.push_back(std::move(f));
  }
  stream.End();
  for (OutputFrame& f : stream.TakeOutputs()) all.push_back(std::move(f));

  std::vector<int> order;
  for (const OutputFrame& f : all) order.push_back(*static_cast<int*>(f.tag.get()));
  // A frame is shown unless it is late, or the frame that makes it ready is
  // (that one is later still).
  auto is_late = [&](int i) { return std::find(c.late.begin(), c.late.end(), i) != c.late.end(); };
  const int held = static_cast<int>(FramesAfter(c.look));
  std::vector<int> expected_order;
  for (int i = 0; i < static_cast<int>(clip.size()); ++i) {
    const bool made_ready_late = i + held < static_cast<int>(clip.size()) && is_late(i + held);
    if (!is_late(i) && !made_ready_late) expected_order.push_back(i);
  }
  EXPECT_EQ(order, expected_order);

  const std::vector<HostImage> plain = PlainStream(c.look, 1.5, clip);
  for (const auto& [index, image] : Outputs(std::move(all), clip)) {
    EXPECT_TRUE(Same(image, plain[index])) << "frame " << index;
    if (index > 0) {
      EXPECT_FALSE(Same(image, clip[index])) << "frame " << index << " unblurred";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, VideoBlurStreamDrops,
    testing::Values(DropCase{"ClassicNoDrops", BlurLook::kClassic, {}},
                    DropCase{"ClassicDrops", BlurLook::kClassic, {2, 4, 5}},
                    DropCase{"ClassicFirstDropped", BlurLook::kClassic, {0}},
                    DropCase{"RefinedNoDrops", BlurLook::kRefined, {}},
                    DropCase{"RefinedDrops", BlurLook::kRefined, {2, 4, 5}},
                    DropCase{"RefinedLastDropped", BlurLook::kRefined, {6}}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

// A new amount mid-shot is no gap: the frame after the change is measured
// against the frame before it, and equals the shot rendered at the new amount.
TEST(VideoBlurStream, NewAmountGoesOnFromTheFramesKept) {
  const std::vector<HostImage> clip = Clip(5);
  for (const BlurLook look : {BlurLook::kClassic, BlurLook::kRefined}) {
    VideoBlurStream stream(look);
    stream.Configure(1.0, true);
    std::deque<OutputFrame> all;
    for (int i = 0; i < static_cast<int>(clip.size()); ++i) {
      if (i == 3) stream.Configure(4.0, true);
      stream.Push(clip[i], Tag(i), false);
      for (OutputFrame& f : stream.TakeOutputs()) all.push_back(std::move(f));
    }
    stream.End();
    for (OutputFrame& f : stream.TakeOutputs()) all.push_back(std::move(f));
    const std::map<int, HostImage> outputs = Outputs(std::move(all), clip);
    const std::vector<HostImage> at_new = PlainStream(look, 4.0, clip);
    ASSERT_EQ(outputs.size(), clip.size()) << LookName(look);
    // The refined look's frame 2 is made ready by frame 3, under the new amount.
    for (int i = 4 - static_cast<int>(FramesAfter(look)); i < 5; ++i) {
      EXPECT_TRUE(Same(outputs.at(i), at_new[i])) << LookName(look) << " frame " << i;
    }
  }
}

}  // namespace
