// The frei0r module loaded in-process as a frei0r host loads it: its interface,
// and its frames against direct renders of the same frames through the effect
// module and the simulated host (what tavrin-blur writes).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/frei0r/frei0r_module.h"
#include "tests/support/moving_frames.h"
#include "tests/support/process_threads.h"

namespace {

const Frei0rModule& Module() {
  static const Frei0rModule module(TAVRIN_FREI0R_MODULE_PATH);
  return module;
}

// One filter instance with its parameters set as a host sets them.
class Instance {
 public:
  Instance(int32_t width, int32_t height, double amount_parameter, bool high_quality)
      : width_(width), height_(height), handle_(Module().construct(width, height)) {
    if (handle_ == nullptr) throw std::runtime_error("f0r_construct failed");
    Module().set_param_value(handle_, &amount_parameter, 0);
    double quality = high_quality ? 1.0 : 0.0;
    Module().set_param_value(handle_, &quality, 1);
  }
  ~Instance() { Module().destruct(handle_); }

  HostFrame Update(double time, const HostFrame& input) {
    const std::vector<uint32_t> in = ToRgba(input);
    std::vector<uint32_t> out(in.size(), 0xdeadbeefu);
    Module().update(handle_, time, in.data(), out.data());
    return FromRgba(out, width_, height_);
  }
  f0r_instance_t handle() const { return handle_; }

 private:
  int32_t width_, height_;
  f0r_instance_t handle_;
};

TEST(Frei0rInterface, DescribesAFilterWithTwoParameters) {
  ASSERT_EQ(Module().init(), 1);
  f0r_plugin_info_t info{};
  Module().get_plugin_info(&info);
  EXPECT_STREQ(info.name, "Tavrin Motion Blur");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_EQ(info.num_params, 2);
  f0r_param_info_t amount{}, quality{};
  Module().get_param_info(&amount, 0);
  Module().get_param_info(&quality, 1);
  EXPECT_STREQ(amount.name, "Amount of Blur");
  EXPECT_EQ(amount.type, F0R_PARAM_DOUBLE);
  EXPECT_NE(std::string(amount.explanation).find("0.1 is an amount of 1"), std::string::npos);
  EXPECT_STREQ(quality.name, "High Quality");
  EXPECT_EQ(quality.type, F0R_PARAM_BOOL);
  f0r_param_info_t untouched{"x", 99, "y"};
  Module().get_param_info(&untouched, 2);
  EXPECT_EQ(untouched.type, 99);
  EXPECT_EQ(Module().Symbol("MotionBlurFilter"), nullptr);
  EXPECT_EQ(Module().Symbol("EffectMutex"), nullptr);
}

TEST(Frei0rInterface, ParametersDefaultHoldAndIgnoreBadIndices) {
  Instance instance(16, 16, 0.1, true);
  f0r_instance_t fresh = Module().construct(8, 8);
  ASSERT_NE(fresh, nullptr);
  double value = -1;
  Module().get_param_value(fresh, &value, 0);
  EXPECT_EQ(value, 0.1);  // "Amount of Blur" 1
  Module().get_param_value(fresh, &value, 1);
  EXPECT_EQ(value, 1.0);  // high quality
  struct Setting {
    double given, read;
  };
  for (const Setting& s :
       {Setting{0.35, 0.35}, Setting{1.5, 1.0}, Setting{-2.0, 0.0}, Setting{std::nan(""), 0.0}}) {
    Module().set_param_value(fresh, const_cast<double*>(&s.given), 0);
    Module().get_param_value(fresh, &value, 0);
    EXPECT_EQ(value, s.read) << s.given;
  }
  for (const Setting& s : {Setting{0.0, 0.0}, Setting{0.49, 0.0}, Setting{0.5, 1.0}}) {
    Module().set_param_value(fresh, const_cast<double*>(&s.given), 1);
    Module().get_param_value(fresh, &value, 1);
    EXPECT_EQ(value, s.read) << s.given;
  }
  double ignored = 7.0;
  Module().set_param_value(fresh, &ignored, 2);
  Module().set_param_value(fresh, &ignored, -1);
  Module().set_param_value(fresh, nullptr, 0);
  value = 3.0;
  Module().get_param_value(fresh, &value, 5);
  EXPECT_EQ(value, 3.0);
  Module().destruct(fresh);
}

TEST(Frei0rInterface, RefusesSizesWithoutPixelsAndNullFrames) {
  EXPECT_EQ(Module().construct(0, 10), nullptr);
  EXPECT_EQ(Module().construct(10, 0), nullptr);
  EXPECT_EQ(Module().construct(1u << 31, 2), nullptr);
  Instance instance(4, 4, 0.1, true);
  std::vector<uint32_t> frame(16, 0x12345678u);
  Module().update(instance.handle(), 0, nullptr, frame.data());
  Module().update(instance.handle(), 40, frame.data(), nullptr);
  Module().update(nullptr, 40, frame.data(), frame.data());
  EXPECT_EQ(frame, std::vector<uint32_t>(16, 0x12345678u));
}

struct ClipCase {
  std::string name;
  int32_t width, height;
  double amount_parameter;
  bool high_quality;
  bool with_alpha;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ModuleMatchesDirectRender : public testing::TestWithParam<ClipCase> {};

// Frame n at n x 40 ms, as FFmpeg passes a 25 fps clip: from the second frame on
// the bytes of a direct render; the first frame has no previous frame and passes
// unblurred.
TEST_P(ModuleMatchesDirectRender, FromTheSecondFrame) {
  const ClipCase& c = GetParam();
  const std::vector<HostFrame> clip = MovingClip(c.width, c.height, 5, 1.5f, -0.75f, c.with_alpha);
  DirectSettings settings;
  settings.amount = c.amount_parameter * 10.0;
  settings.high_quality = c.high_quality;
  const std::vector<HostFrame> expected = RenderDirectly(clip, clip, settings);
  Instance instance(c.width, c.height, c.amount_parameter, c.high_quality);
  EXPECT_EQ(FirstDifference(clip[0], instance.Update(0, clip[0])), "");
  for (size_t i = 1; i < clip.size(); ++i) {
    EXPECT_EQ(FirstDifference(expected[i], instance.Update(40.0 * i, clip[i])), "")
        << "frame " << i;
  }
  if (c.amount_parameter > 0 && c.width >= 8) {
    EXPECT_NE(expected[2], clip[2]) << "nothing blurred";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ModuleMatchesDirectRender,
    testing::Values(ClipCase{"StraightAlphaHighQuality", 48, 32, 0.1, true, true},
                    ClipCase{"OpaqueLowQualityOddSize", 53, 37, 0.25, false, false},
                    ClipCase{"AmountTen", 40, 24, 1.0, true, true},
                    ClipCase{"AmountZero", 40, 24, 0.0, true, true},
                    ClipCase{"TooSmallForAFlow", 3, 9, 0.1, true, true}),
    [](const testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// A dropped frame: the frame after the gap passes unblurred, the next one blurs
// with it again.
TEST(ModuleSuccession, FrameAfterAGapPassesUnblurred) {
  const std::vector<HostFrame> clip = MovingClip(48, 32, 6, 2.0f, 1.0f, true);
  const std::vector<HostFrame> kept = {clip[0], clip[1], clip[2], clip[4], clip[5]};
  const std::vector<HostFrame> expected = RenderDirectly(kept, kept, DirectSettings{});
  Instance instance(48, 32, 0.1, true);
  const double times[] = {0, 40, 80, 160, 200};
  for (size_t i = 0; i < kept.size(); ++i) {
    const HostFrame& want = (i == 0 || i == 3) ? kept[i] : expected[i];
    EXPECT_EQ(FirstDifference(want, instance.Update(times[i], kept[i])), "") << "frame " << i;
  }
}

// A change of "High Quality" measures at another size: that frame passes
// unblurred, the next blurs at the new quality.
TEST(ModuleSuccession, QualityChangeStartsAfresh) {
  const std::vector<HostFrame> clip = MovingClip(48, 32, 4, 2.0f, 1.0f, false);
  DirectSettings low;
  low.high_quality = false;
  const std::vector<HostFrame> expected = RenderDirectly(clip, clip, low);
  Instance instance(48, 32, 0.1, true);
  instance.Update(0, clip[0]);
  instance.Update(40, clip[1]);
  double off = 0.0;
  Module().set_param_value(instance.handle(), &off, 1);
  EXPECT_EQ(FirstDifference(clip[2], instance.Update(80, clip[2])), "");
  EXPECT_EQ(FirstDifference(expected[3], instance.Update(120, clip[3])), "");
}

// A size for times in seconds, as MLT passes them, that no test with
// milliseconds uses: the module takes the frame step from every time it was given
// at a size.
constexpr int32_t kSecondsWidth = 46, kSecondsHeight = 30;

// An editor renders a frame it steps to or pauses on several times at one time
// (Kdenlive three, Shotcut four): each time it comes out as it did the first
// time, and the frame stepped to next blurs with it.
TEST(ModuleSuccession, AFrameGivenAgainAtItsTimeComesOutTheSame) {
  const std::vector<HostFrame> clip =
      MovingClip(kSecondsWidth, kSecondsHeight, 4, 2.0f, 1.0f, true);
  const std::vector<HostFrame> expected = RenderDirectly(clip, clip, DirectSettings{});
  Instance instance(kSecondsWidth, kSecondsHeight, 0.1, true);
  EXPECT_EQ(FirstDifference(clip[0], instance.Update(0.0, clip[0])), "");
  for (int n = 1; n < 4; ++n) {
    for (int render = 0; render < 3; ++render) {
      EXPECT_EQ(FirstDifference(expected[n], instance.Update(n / 25.0, clip[n])), "")
          << "frame " << n << ", render " << render;
    }
  }
}

// A repeated time with other bytes (MLT's strips of one frame) or other
// parameters is no frame given again: it passes unblurred as before, and so does
// the first frame after it.
TEST(ModuleSuccession, ARepeatedTimeWithOtherBytesOrParametersPassesUnblurred) {
  const std::vector<HostFrame> clip =
      MovingClip(kSecondsWidth, kSecondsHeight, 4, 2.0f, 1.0f, true);
  const std::vector<HostFrame> expected = RenderDirectly(clip, clip, DirectSettings{});
  {
    Instance instance(kSecondsWidth, kSecondsHeight, 0.1, true);
    instance.Update(0.0, clip[0]);
    EXPECT_EQ(FirstDifference(expected[1], instance.Update(0.04, clip[1])), "");
    EXPECT_EQ(FirstDifference(clip[3], instance.Update(0.04, clip[3])), "") << "other bytes";
    EXPECT_EQ(FirstDifference(clip[1], instance.Update(0.04, clip[1])), "") << "after a strip";
    EXPECT_EQ(FirstDifference(clip[2], instance.Update(0.08, clip[2])), "") << "next frame";
  }
  {
    Instance instance(kSecondsWidth, kSecondsHeight, 0.1, true);
    instance.Update(0.0, clip[0]);
    EXPECT_EQ(FirstDifference(expected[1], instance.Update(0.04, clip[1])), "");
    double amount = 0.2;
    Module().set_param_value(instance.handle(), &amount, 0);
    EXPECT_EQ(FirstDifference(clip[1], instance.Update(0.04, clip[1])), "") << "other amount";
  }
}

// The same buffer as input and output, as a host may pass it.
TEST(ModuleSuccession, RendersInPlace) {
  const std::vector<HostFrame> clip = MovingClip(32, 24, 2, 2.0f, 1.0f, true);
  const std::vector<HostFrame> expected = RenderDirectly(clip, clip, DirectSettings{});
  Instance instance(32, 24, 0.1, true);
  for (size_t i = 0; i < clip.size(); ++i) {
    std::vector<uint32_t> pixels = ToRgba(clip[i]);
    Module().update(instance.handle(), 40.0 * i, pixels.data(), pixels.data());
    EXPECT_EQ(FirstDifference(i == 0 ? clip[0] : expected[i], FromRgba(pixels, 32, 24)), "");
  }
}

// The filter's work runs on the core's own threads: the first frame starts
// TAVRIN_THREADS of them (the calling one counted), and unloading the module
// joins them. A copy of the module under another name loads afresh, with a pool
// of its own.
TEST(ModuleThreads, TheFirstFrameStartsTheCoresThreadsAndUnloadingJoinsThem) {
  const std::string copy = std::filesystem::temp_directory_path().string() +
                           "/tavrin_frei0r_threads_" + std::to_string(getpid()) + ".so";
  std::filesystem::copy_file(TAVRIN_FREI0R_MODULE_PATH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  const int before = SettledProcessThreadCount();
  ASSERT_GT(before, 0);
  ASSERT_EQ(setenv("TAVRIN_THREADS", "4", 1), 0);
  {
    auto module = std::make_unique<Frei0rModule>(copy);
    std::filesystem::remove(copy);
    f0r_instance_t instance = module->construct(64, 48);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ProcessThreadCountReaching(before), before);  // none before the first frame
    const std::vector<uint32_t> in = ToRgba(TexturedFrame(64, 48, 0, 0));
    std::vector<uint32_t> out(in.size());
    module->update(instance, 0.0, in.data(), out.data());
    EXPECT_EQ(ProcessThreadCountReaching(before + 3), before + 3);
    module->destruct(instance);
    module.reset();
  }
  unsetenv("TAVRIN_THREADS");
  EXPECT_EQ(ProcessThreadCountReaching(before), before);
}

}  // namespace
