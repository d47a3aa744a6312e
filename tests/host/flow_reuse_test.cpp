// After PF_Cmd_USER_CHANGED_PARAM the next render at the same time may reuse the
// stored flow field, but only when it was computed from the same motion frames:
// the same time, time step, quality, frame size and host kind. Any other change
// in between computes the field again, so the render equals a fresh one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/host/render_test_support.h"

namespace {

struct RenderSettings {
  int width;
  int height;
  int32_t quality;
  int16_t version;
  int32_t time_step;
  int32_t time;
};

// One instance in the loaded module whose motion layer is a texture moving 0.4
// pixels right and 0.15 down per time unit, at the size of the render's frames.
class MovingShot {
 public:
  MovingShot() : module_(TAVRIN_PLUGIN_PATH), host_(module_.entry()) {
    host_.motion_layer().SetSource([this](int32_t time) -> const HostFrame* {
      frame_ = FrameAt(time);
      return &frame_;
    });
    EXPECT_EQ(host_.Setup(), PF_Err_NONE);
  }
  ~MovingShot() { EXPECT_EQ(host_.Teardown(), PF_Err_NONE); }

  HostFrame Render(const RenderSettings& s, double amount) {
    settings_ = s;
    host_.settings().quality = s.quality;
    host_.settings().version_major = s.version;
    host_.settings().time_step = s.time_step;
    host_.settings().current_time = s.time;
    host_.SetAmount(amount);
    HostFrame input = FrameAt(s.time);
    HostFrame output(s.width, s.height);
    EXPECT_EQ(host_.Render(input, output), PF_Err_NONE);
    return output;
  }

  SimulatedHost& host() { return host_; }

 private:
  HostFrame FrameAt(int32_t time) const {
    return TexturedFrame(settings_.width, settings_.height, 0.4 * time, 0.15 * time);
  }

  PluginModule module_;
  SimulatedHost host_;
  RenderSettings settings_{};
  HostFrame frame_;
};

TEST(FlowReuse, OnlyAFieldOfTheSameMotionFramesIsReused) {
  const RenderSettings base{200, 200, PF_Quality_HI, 13, 1, 10};
  struct Case {
    const char* change;
    RenderSettings first;
    RenderSettings second;
    bool reused;
  };
  RenderSettings low_quality_larger = base;
  low_quality_larger.quality = PF_Quality_LO;
  low_quality_larger.width = low_quality_larger.height = 400;  // the same 100 x 100 field
  RenderSettings one_pixel_larger = base;
  one_pixel_larger.width = one_pixel_larger.height = 201;  // the same 100 x 100 field
  RenderSettings longer_step = base;
  longer_step.time_step = 5;
  RenderSettings older_host = base;
  older_host.version = 11;
  RenderSettings later = base;
  later.time = 11;
  const Case cases[] = {
      {"nothing but the amount", base, base, true},
      {"quality and frame size", base, low_quality_larger, false},
      {"frame size", base, one_pixel_larger, false},
      {"time step", base, longer_step, false},
      {"host kind", base, older_host, false},
      {"host kind back", older_host, base, false},
      {"time", base, later, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    MovingShot shot;
    shot.Render(c.first, 1.0);
    ASSERT_EQ(shot.host().Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
    shot.host().ClearRecords();
    const HostFrame second = shot.Render(c.second, 2.0);
    EXPECT_EQ(FlowProgressCalls(shot.host()) == 0, c.reused);

    MovingShot fresh;
    const HostFrame expected = fresh.Render(c.second, 2.0);
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        if (std::memcmp(&expected.at(x, y), &second.at(x, y), sizeof(PF_Pixel)) != 0 &&
            differing++ == 0)
          ADD_FAILURE() << "first differing pixel " << x << ", " << y;
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
