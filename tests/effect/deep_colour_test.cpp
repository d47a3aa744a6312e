// Deep frames and linear light in the core: the transfer curves and the
// conversions in and out of deep frames; the stream rendering deep frames at
// their depth (a highlight's light kept through a linear blur, more than 256
// levels out of a 16-bit gradient, nothing touched at amount 0), and refusing
// what a look cannot blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "effect/deep_frame.h"
#include "effect/linear_light.h"
#include "effect/motion_stream.h"
#include "hostkit/host_frame.h"
#include "tests/support/deep_frames.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/moving_frames.h"

namespace {

using deep_test::DeepPixel;
using deep_test::MakeDeep;

// Float ulps between two finite floats of one sign.
int64_t UlpsApart(float a, float b) {
  int32_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  return std::llabs(static_cast<int64_t>(ia) - static_cast<int64_t>(ib));
}

// The round trip's budget: the curves are evaluated in double and rounded once
// each way, so a value comes back within one float ulp.
constexpr int64_t kRoundTripUlps = 1;

struct CurveCase {
  Transfer transfer;
  const char* name;
  float half_decoded;  // the curve's linear light for an encoded 0.5
};

class TransferCurve : public testing::TestWithParam<CurveCase> {};

TEST_P(TransferCurve, RoundTripsEveryValueAndKeepsHighlights) {
  const Transfer transfer = GetParam().transfer;
  EXPECT_NEAR(DecodeTransfer(0.5f, transfer), GetParam().half_decoded, 1e-6f);
  EXPECT_EQ(DecodeTransfer(0.0f, transfer), 0.0f);
  EXPECT_NEAR(DecodeTransfer(1.0f, transfer), 1.0f, 1e-6f);
  // Across both segments, their joins, above 1 and below 0 (mirrored).
  std::vector<float> values = {0.04045f, 0.0031308f, 0.081f, 0.018f, 1.0f, 2.0f, 50.0f, 1e4f};
  for (float v = -3.0f; v < 60.0f; v += 0.0137f) values.push_back(v);
  for (float v = 1e-7f; v < 0.1f; v *= 1.37f) values.push_back(v);
  float before = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    const float decoded = DecodeTransfer(v, transfer);
    ASSERT_TRUE(std::isfinite(decoded)) << v;
    EXPECT_EQ(DecodeTransfer(-v, transfer), -decoded) << "odd symmetry at " << v;
    const float back = EncodeTransfer(decoded, transfer);
    EXPECT_LE(UlpsApart(back, v), kRoundTripUlps) << v << " came back as " << back;
    if (v > 1.0f) {
      EXPECT_GT(decoded, 1.0f) << v;
    }
    if (v > before && before > -3.0f) {
      EXPECT_GE(decoded, DecodeTransfer(before, transfer)) << "not rising at " << v;
    }
    before = v;
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, TransferCurve,
                         testing::Values(CurveCase{Transfer::kSrgb, "srgb", 0.2140411f},
                                         CurveCase{Transfer::kBt709, "bt709", 0.2597194f},
                                         CurveCase{Transfer::kLinear, "linear", 0.5f}),
                         [](const testing::TestParamInfo<CurveCase>& info) {
                           return std::string(info.param.name);
                         });

// Premultiplied linear light and back: colour within the round trip's budget
// (alpha is exact), values above 1 kept, and a pixel of alpha 0 comes back with
// colour 0 as an 8-bit premultiplied one does.
TEST(LinearPremultiplied, RoundTripsColourAndClearsAlphaZero) {
  const float pixels[][4] = {{1.0f, 0.5f, 50.0f, -0.25f},
                             {0.5f, 0.2f, 0.9f, 3.0f},
                             {0.25f, 1.0f, 0.0f, 0.04f},
                             {0.0f, 0.7f, 0.3f, 9.0f}};
  for (Transfer transfer : {Transfer::kSrgb, Transfer::kBt709, Transfer::kLinear}) {
    auto frame = MakeDeep(4, 1);
    for (int x = 0; x < 4; ++x) std::memcpy(DeepPixel(*frame, x, 0), pixels[x], 16);
    ToLinearPremultiplied(*frame, transfer);
    EXPECT_EQ(DeepPixel(*frame, 1, 0)[3], DecodeTransfer(3.0f, transfer) * 0.5f);
    FromLinearPremultiplied(*frame, transfer);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(DeepPixel(*frame, x, 0)[0], pixels[x][0]);
      for (int k = 1; k < 4; ++k) {
        const float expected = pixels[x][0] == 0.0f ? 0.0f : pixels[x][k];
        // A premultiplied value is rounded once more on the way; a budget of a
        // few ulps more than the curve's own.
        EXPECT_LE(UlpsApart(DeepPixel(*frame, x, 0)[k], expected), kRoundTripUlps + 2)
            << "pixel " << x << " channel " << k << ": " << DeepPixel(*frame, x, 0)[k];
      }
    }
  }
}

// Every 8-bit and every 16-bit value survives the trip to float and back; the
// rounding rules at their edges (NaN and out-of-range values clamped).
TEST(DeepConversions, KeepEveryValueAndClampTheRest) {
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(UInt16FromFloat(FloatFromUInt16(static_cast<uint16_t>(v))), v);
  }
  HostFrame host(256, 1);
  for (int x = 0; x < 256; ++x) host.at(x, 0) = PF_Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x), 7};
  ZoImage host_image = ImageOf(host);
  auto deep = MakeDeep(256, 1);
  DeepFromHost(host_image, *deep);
  EXPECT_EQ(DeepPixel(*deep, 51, 0)[0], 51.0f / 255.0f);
  HostFrame back(256, 1);
  ZoImage back_image = ImageOf(back);
  HostFromDeep(*deep, back_image);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(std::memcmp(&host.at(x, 0), &back.at(x, 0), 4), 0) << x;

  const struct {
    float value;
    uint16_t wide;
    uint8_t narrow;
  } edges[] = {{std::numeric_limits<float>::quiet_NaN(), 0, 0},
               {-1.0f, 0, 0},
               {50.0f, 65535, 255},
               {0.5f, 32768, 128},
               {0.4f / 255.0f, 103, 0},
               {0.6f / 255.0f, 154, 1}};
  for (const auto& e : edges) {
    EXPECT_EQ(UInt16FromFloat(e.value), e.wide) << e.value;
    EXPECT_EQ(UInt8FromFloat(e.value), e.narrow) << e.value;
  }
  // A linear frame's motion proxy is what a viewer sees: the light of sRGB 128
  // shows as 128.
  const float linear_grey[4] = {1.0f, DecodeTransfer(128.0f / 255.0f, Transfer::kSrgb), 50.0f,
                                0.0f};
  deep_test::FillDeep(*deep, linear_grey);
  MotionProxyFromDeep(*deep, Transfer::kLinear, back_image);
  EXPECT_EQ(back.at(3, 0).alpha, 255);
  EXPECT_EQ(back.at(3, 0).red, 128);
  EXPECT_EQ(back.at(3, 0).green, 255);
  MotionProxyFromDeep(*deep, Transfer::kSrgb, back_image);
  EXPECT_EQ(back.at(3, 0).red, 55);  // the light's own value, 0.216 x 255
  HostFrame small(3, 1);
  ZoImage small_image = ImageOf(small);
  EXPECT_THROW(HostFromDeep(*deep, small_image), std::invalid_argument);
}

// A stream of deep frames through the refined look: each frame's proxy taken,
// frame 1 rendered along the motion measured, or along `given` (frame pixels
// per frame) when there is one.
struct DeepRender {
  std::unique_ptr<ZoImage> output;
  StreamedFrame frame;
};

template <typename MakeFrame>
DeepRender RenderMiddleFrame(const StreamSettings& settings, int width, int height,
                             MakeFrame make_frame, const ZoImage* given = nullptr) {
  MotionStream stream(settings);
  stream.Replan(PlanFrame(width, height, true, false));
  std::vector<std::unique_ptr<ZoImage>> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(make_frame(i));
  DeepRender render{MakeDeep(width, height), StreamedFrame()};
  const float marker[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  deep_test::FillDeep(*render.output, marker);
  if (given != nullptr) {
    render.frame = stream.RenderAlong(1, *frames[1], *render.output, *given);
    return render;
  }
  HostFrame proxy(width, height);
  ZoImage proxy_image = ImageOf(proxy);
  const auto take = [&](int i) {
    MotionProxyFromDeep(*frames[i], settings.transfer, proxy_image);
    stream.Take(i, proxy_image);
  };
  take(0);
  take(1);
  EXPECT_EQ(stream.Ready().value_or(-1), 0);
  auto first = MakeDeep(width, height);
  stream.Render(*frames[0], *first);
  take(2);
  EXPECT_EQ(stream.Ready().value_or(-1), 1);
  render.frame = stream.Render(*frames[1], *render.output);
  return render;
}

// A 4 x 4 highlight of `value` on opaque black, its left edge at `left`.
std::unique_ptr<ZoImage> HighlightFrame(int width, int height, int left, float value) {
  auto frame = MakeDeep(width, height);
  const float black[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  deep_test::FillDeep(*frame, black);
  for (int y = height / 2 - 2; y < height / 2 + 2; ++y)
    for (int x = left; x < left + 4; ++x)
      for (int k = 1; k < 4; ++k) DeepPixel(*frame, x, y)[k] = value;
  return frame;
}

double ChannelSum(const ZoImage& frame, int channel) {
  double sum = 0.0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) sum += DeepPixel(frame, x, y)[channel];
  return sum;
}

float ChannelMax(const ZoImage& frame, int channel) {
  float most = -std::numeric_limits<float>::infinity();
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) most = std::fmax(most, DeepPixel(frame, x, y)[channel]);
  return most;
}

// A highlight of 50 moving 8 pixels a frame over black, blurred in linear
// light: its streak holds the highlight's light and nothing is clipped, along
// measured motion and along a vector pass of that motion.
TEST(DeepStream, AHighlightsStreakHoldsItsLightInLinearLight) {
  constexpr int kWidth = 96, kHeight = 48;
  StreamSettings settings;
  settings.look = BlurLook::kRefined;
  settings.linear = true;
  settings.transfer = Transfer::kLinear;
  const auto make = [](int i) { return HighlightFrame(kWidth, kHeight, 36 + 8 * i, 50.0f); };
  auto pass = std::make_unique<ZoImage>(kWidth, kHeight, 2, ZoFloat, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float uv[2] = {8.0f, 0.0f};
      std::memcpy(pass->PixelAddress(x, y), uv, sizeof uv);
    }
  const double light = ChannelSum(*make(1), 1);
  for (const ZoImage* given : {static_cast<const ZoImage*>(nullptr), static_cast<const ZoImage*>(pass.get())}) {
    SCOPED_TRACE(given ? "given motion" : "measured motion");
    const DeepRender render = RenderMiddleFrame(settings, kWidth, kHeight, make, given);
    ASSERT_TRUE(render.frame.blurred);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(ChannelSum(*render.output, k), light, 0.005 * light) << k;
    const float most = ChannelMax(*render.output, 1);
    EXPECT_GT(most, 1.0f) << "highlight clipped";
    EXPECT_LT(most, 50.0f) << "nothing spread";
    EXPECT_EQ(ChannelMax(*render.output, 0), 1.0f);
  }
}

// A 16-bit gradient (down the frame) on moving stripes keeps its depth through
// the deep blur: the blurred pixels, written back to 16 bits, hold far more
// than the 256 levels an 8-bit frame could.
TEST(DeepStream, ASixteenBitGradientKeepsMoreThan256LevelsWhereBlurred) {
  constexpr int kWidth = 128, kHeight = 200;
  const auto make = [](int i) {
    auto frame = MakeDeep(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      const float level = FloatFromUInt16(static_cast<uint16_t>(20000 + 97 * y));
      for (int x = 0; x < kWidth; ++x) {
        const bool stripe = ((x + 6 * i) / 8) % 2 == 0;
        const float v = stripe ? level : 0.25f * level;
        const float argb[4] = {1.0f, v, v, Texture(x - 6.0 * i, y) > 127.5 ? v : 0.5f * v};
        std::memcpy(DeepPixel(*frame, x, y), argb, 16);
      }
    }
    return frame;
  };
  StreamSettings settings;
  settings.look = BlurLook::kRefined;
  const DeepRender render = RenderMiddleFrame(settings, kWidth, kHeight, make);
  ASSERT_TRUE(render.frame.blurred);
  const auto input = make(1);
  std::set<uint16_t> levels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t in = UInt16FromFloat(DeepPixel(*input, x, y)[1]);
      const uint16_t out = UInt16FromFloat(DeepPixel(*render.output, x, y)[1]);
      if (in != out) levels.insert(out);
    }
  EXPECT_GT(levels.size(), 256u);
}

// At amount 0 the output is never written, deep or in linear light.
TEST(DeepStream, AmountZeroLeavesTheOutputUntouched) {
  constexpr int kWidth = 64, kHeight = 48;
  StreamSettings settings;
  settings.look = BlurLook::kRefined;
  settings.amount = 0.0f;
  settings.linear = true;
  settings.measures_unblurred = true;
  const auto make = [](int i) { return HighlightFrame(kWidth, kHeight, 20 + 5 * i, 3.0f); };
  const DeepRender render = RenderMiddleFrame(settings, kWidth, kHeight, make);
  EXPECT_TRUE(render.frame.measured);
  EXPECT_FALSE(render.frame.blurred);
  EXPECT_EQ(ChannelMax(*render.output, 1), -7.0f);
  EXPECT_EQ(ChannelSum(*render.output, 0), -7.0 * kWidth * kHeight);
}

// Stripes of white and dark grey (sRGB 64) in 8-bit frames, blurred at low
// quality (samples of whole pixels) along a pass of 32 pixels, one period: a
// pixel whose k of n samples are white shows the mean of their light, encoded,
// where the 8-bit blur gives the mean of the stored values.
TEST(DeepStream, EightBitFramesBlendInLinearLightWhenAsked) {
  constexpr int kWidth = 128, kHeight = 32;
  constexpr int kDark = 64;
  HostFrame input(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t v = (x / 16) % 2 == 0 ? 255 : kDark;
      input.at(x, y) = PF_Pixel{255, v, v, v};
    }
  auto pass = std::make_unique<ZoImage>(kWidth, kHeight, 2, ZoFloat, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float uv[2] = {32.0f, 0.0f};
      std::memcpy(pass->PixelAddress(x, y), uv, sizeof uv);
    }
  const auto render = [&](bool linear) {
    StreamSettings settings;
    settings.look = BlurLook::kRefined;
    settings.linear = linear;
    MotionStream stream(settings);
    stream.Replan(PlanFrame(kWidth, kHeight, false, false));
    HostFrame output(kWidth, kHeight);
    ZoImage output_image = ImageOf(output);
    stream.RenderAlong(1, ImageOf(input), output_image, *pass);
    return output;
  };
  const HostFrame stored = render(false);
  const HostFrame light = render(true);
  constexpr int kSamples = 33;  // the midpoint blur's count for a path of 32 pixels
  const float dark_light = DecodeTransfer(kDark / 255.0f, Transfer::kSrgb);
  int halves = 0;
  for (int x = 40; x < 88; ++x) {
    const int white = static_cast<int>(
        std::lround((stored.at(x, 16).red - kDark) * kSamples / (255.0 - kDark)));
    const float mean_light =
        (static_cast<float>(white) + (kSamples - white) * dark_light) / kSamples;
    const int expected = UInt8FromFloat(EncodeTransfer(mean_light, Transfer::kSrgb));
    EXPECT_NEAR(light.at(x, 16).red, expected, 1) << "x " << x << ", " << white << " white";
    halves += white == 16 || white == 17;
  }
  EXPECT_GT(halves, 0);
}

// What a look cannot blur is refused before anything changes: the frame stays
// ready and renders afterwards.
TEST(DeepStream, RefusesWhatTheLookCannotBlur) {
  constexpr int kWidth = 64, kHeight = 48;
  HostFrame host(kWidth, kHeight);
  ZoImage host_image = ImageOf(host);
  auto deep = MakeDeep(kWidth, kHeight);
  auto small = MakeDeep(kWidth / 2, kHeight);
  // Rows of 63 pixels' bytes for a frame 64 wide.
  std::vector<float> short_memory(4 * (kWidth - 1) * kHeight + 4);
  ZoImage short_rows(short_memory.data(), kWidth, kHeight, 16 * (kWidth - 1), 4, ZoFloat, 0);
  struct Refusal {
    BlurLook look;
    bool linear;
    const ZoImage* input;
    ZoImage* output;
    const char* what;
  } refusals[] = {
      {BlurLook::kClassic, false, deep.get(), deep.get(), "classic, deep frames"},
      {BlurLook::kClassic, true, &host_image, &host_image, "classic, linear light"},
      {BlurLook::kRefined, false, deep.get(), &host_image, "a deep frame beside a host frame"},
      {BlurLook::kRefined, false, small.get(), small.get(), "deep frames of another size"},
      {BlurLook::kRefined, true, deep.get(), &short_rows, "a deep frame of short rows"},
  };
  std::vector<HostFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(TexturedFrame(kWidth, kHeight, 2.0 * i, 0.5 * i));
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    StreamSettings settings;
    settings.look = r.look;
    settings.linear = r.linear;
    MotionStream stream(settings);
    stream.Replan(PlanFrame(kWidth, kHeight, true, false));
    for (int i = 0; i < 3 && !stream.Ready(); ++i) stream.Take(i, ImageOf(frames[i]));
    const std::optional<int64_t> ready = stream.Ready();
    ASSERT_TRUE(ready);
    EXPECT_THROW(stream.Render(*r.input, *r.output), std::invalid_argument);
    EXPECT_EQ(stream.Ready(), ready);
    if (!r.linear) {
      HostFrame output(kWidth, kHeight);
      ZoImage output_image = ImageOf(output);
      EXPECT_TRUE(stream.Render(ImageOf(frames[*ready]), output_image).blurred);
    }
  }
}

}  // namespace
