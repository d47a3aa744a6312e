// The link run by the real melt on clips the tests make (the frame number drawn
// into each frame), compared byte for byte with tavrin-blur's render of the
// same clip: lossless FFV1 in, PNG out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/mlt/melt_link_fixture.h"
#include "tests/mlt/numbered_clip.h"
#include "tests/support/program_run.h"

namespace {

struct MeltCase {
  std::string name;
  std::string look;
  int in;                 // the chain's first frame
  std::string real_time;  // the consumer's; empty: sequential
  std::string pixel_format = "bgra";  // the clip's
  std::vector<std::string> tags = {};  // the clip's matrix and range
};

void PrintTo(const MeltCase& c, std::ostream* os) { *os << c.name; }

class MeltLinkCaseTest : public MeltLinkTest, public testing::WithParamInterface<MeltCase> {};

// Every frame, the first included and from any worker thread, equals
// tavrin-blur's frame of the whole clip (from `in` on): an RGB clip through
// MLT's RGBA, a YUV one as decoded, converted by the link as tavrin-blur's
// reader converts it.
TEST_P(MeltLinkCaseTest, EveryFrameEqualsTavrinBlur) {
  const MeltCase& c = GetParam();
  constexpr int kFrames = 36;
  const std::string clip = WriteClip(kFrames, "25", c.pixel_format, c.tags);
  const std::vector<HostFrame> expected = RenderWithTool(clip, c.look);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  const std::vector<HostFrame> filtered =
      RunMelt({"-chain", clip, "in=" + std::to_string(c.in), "-link", "tavrin_motion_blur",
               "amount=2", "look=" + c.look},
              c.real_time.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"real_time=" + c.real_time});
  EXPECT_EQ(CompareClips(std::vector<HostFrame>(expected.begin() + c.in, expected.end()), filtered),
            "");
  EXPECT_NE(expected[c.in], NumberedFrame(kWidth, kHeight, c.in)) << "nothing was blurred";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MeltLinkCaseTest,
    testing::Values(MeltCase{"ClassicSequential", "classic", 0, ""},
                    MeltCase{"ClassicFourWorkers", "classic", 0, "-4"},
                    MeltCase{"RefinedSequential", "refined", 0, ""},
                    MeltCase{"RefinedFourWorkers", "refined", 0, "-4"},
                    MeltCase{"ClassicFromThirty", "classic", 30, ""},
                    MeltCase{"RefinedFromThirtyFourWorkers", "refined", 30, "-4"},
                    MeltCase{"ClassicYuv420", "classic", 0, "", "yuv420p"},
                    MeltCase{"RefinedYuv420FourWorkers", "refined", 0, "-4", "yuv420p"},
                    MeltCase{"ClassicYuv420Bt709FullRangeFromThirty", "classic", 30, "",
                             "yuv420p", {"-colorspace", "bt709", "-color_range", "pc"}},
                    MeltCase{"RefinedYuv422", "refined", 0, "", "yuv422p"}),
    [](const testing::TestParamInfo<MeltCase>& info) { return info.param.name; });

// A 30 fps clip in a 25 fps project plays at its own speed: chain frame k shows
// the clip's frame at k / 25 s, blurred as tavrin-blur blurs it in the clip.
TEST_F(MeltLinkTest, ClipOfAnotherRateKeepsItsSpeed) {
  constexpr int kFrames = 30;  // one second
  const std::string clip = WriteClip(kFrames, "30");
  const std::vector<HostFrame> expected = RenderWithTool(clip, "refined");
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  const std::string profile = folder_ / "profile_25";
  std::ofstream(profile) << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth="
                         << kWidth << "\nheight=" << kHeight
                         << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                            "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=601\n";
  const std::vector<HostFrame> filtered = RunMelt(
      {"-profile", profile, "-chain", clip, "-link", "tavrin_motion_blur", "amount=2", "look=refined"},
      {"real_time=-2"});
  ASSERT_EQ(filtered.size(), 25u);
  for (size_t k = 0; k < filtered.size(); ++k) {
    const size_t shown = k * 30 / 25;  // the last clip frame that starts by k / 25 s
    EXPECT_EQ(FirstDifference(expected[shown], filtered[k]), "")
        << "frame " << k << " should show the clip's frame " << shown;
  }
}

// A consumer that asks for YUV (MLT's avformat consumer asks for 4:2:2 unless
// told another format) takes it from the link as written there: luma within 1
// of tavrin-blur's frames in the profile's matrix (BT.601 for this size),
// limited range, as MLT converts RGB.
TEST_F(MeltLinkTest, ConsumerAskingForYuvGetsTheBlurredFrames) {
  struct Request {
    std::string pixel_format;  // the raw file's, which MLT asks the link for
    std::vector<std::string> properties;
    std::size_t frame_bytes;
    std::size_t luma_step;  // bytes from one pixel's Y to the next one's
  };
  const Request requests[] = {
      {"yuyv422", {}, kWidth * kHeight * 2u, 2u},
      {"yuv420p", {"mlt_image_format=yuv420p"}, kWidth * kHeight * 3u / 2u, 1u}};
  constexpr int kFrames = 12;
  const std::string clip = WriteClip(kFrames, "25", "yuv420p");
  const std::vector<HostFrame> expected = RenderWithTool(clip, "classic");
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  for (const Request& request : requests) {
    const std::string raw = folder_ / ("out_" + request.pixel_format + ".yuv");
    std::vector<std::string> consumer = {"avformat:" + raw, "f=rawvideo",
                                         "pix_fmt=" + request.pixel_format};
    consumer.insert(consumer.end(), request.properties.begin(), request.properties.end());
    RunMeltWithConsumer({"-chain", clip, "-link", "tavrin_motion_blur", "amount=2"}, consumer);
    std::ifstream file(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), request.frame_bytes * kFrames) << request.pixel_format;
    for (int k = 0; k < kFrames; ++k) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const PF_Pixel& p = expected[static_cast<size_t>(k)].at(x, y);
          const double luma =
              16.0 + 219.0 * (0.299 * p.red + 0.587 * p.green + 0.114 * p.blue) / 255.0;
          const std::size_t at = request.frame_bytes * k +
                                 (static_cast<std::size_t>(y) * kWidth + x) * request.luma_step;
          ASSERT_LE(std::fabs(static_cast<uint8_t>(bytes[at]) - luma), 1.0)
              << request.pixel_format << " frame " << k << " pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
}

}  // namespace
