// Input that ZoFlowMotionBlur refuses: one line on stderr, nothing read or
// written, no progress.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blur/flow_motion_blur.h"
#include "blur_test_util.h"

namespace {

using blur_test::FillFrame;
using blur_test::MakeFlow;
using blur_test::MakeFrame;
using blur_test::Rgba;

// Compared with the whole captured text, so a second line or a missing newline fails the test as
// well.
constexpr const char* kMessage = "incorrect input for ZoFlowMotionBlur\n";

// Holds factories instead of images, so that each case builds its own three images when its turn
// comes.
struct RefusedCase {
  const char* what;
  std::function<std::unique_ptr<ZoImage>()> source;
  std::function<std::unique_ptr<ZoImage>()> output;
  std::function<std::unique_ptr<ZoImage>()> flow;
};

// This frame and the 4 x 3 flow below form an accepted set, as the last test shows; the flow need
// not have the frame's size.
std::unique_ptr<ZoImage> Frame8x6() { return MakeFrame(8, 6); }
std::unique_ptr<ZoImage> Flow4x3() { return MakeFlow(4, 3); }

class RefusedInputTest : public blur_test::RecordedProgressTest {};

TEST_F(RefusedInputTest, PrintsOneLineAndTouchesNothing) {
  // Each row spoils one image of the accepted set, so the refusal has a single cause. The last row
  // empties both source and output, because emptying one alone would also be a size mismatch.
  const RefusedCase cases[] = {
      {"source of 3 channels", [] { return std::make_unique<ZoImage>(8, 6, 3, ZoUInt8, 0); },
       Frame8x6, Flow4x3},
      {"source of 16-bit elements", [] { return std::make_unique<ZoImage>(8, 6, 4, ZoUInt16, 0); },
       Frame8x6, Flow4x3},
      {"output of float elements", Frame8x6,
       [] { return std::make_unique<ZoImage>(8, 6, 4, ZoFloat, 0); }, Flow4x3},
      {"output narrower", Frame8x6, [] { return MakeFrame(7, 6); }, Flow4x3},
      {"output lower", Frame8x6, [] { return MakeFrame(8, 5); }, Flow4x3},
      {"output larger", Frame8x6, [] { return MakeFrame(9, 7); }, Flow4x3},
      {"flow of 3 channels", Frame8x6, Frame8x6,
       [] { return std::make_unique<ZoImage>(4, 3, 3, ZoFloat, 0); }},
      {"flow of bytes", Frame8x6, Frame8x6,
       [] { return std::make_unique<ZoImage>(4, 3, 2, ZoUInt8, 0); }},
      {"flow without columns", Frame8x6, Frame8x6, [] { return MakeFlow(0, 3); }},
      {"flow without rows", Frame8x6, Frame8x6, [] { return MakeFlow(4, 0); }},
      {"flow wrapping no memory", Frame8x6, Frame8x6,
       [] { return std::make_unique<ZoImage>(nullptr, 4, 3, 32, 2, ZoFloat, 0); }},
      {"empty source and output", [] { return MakeFrame(0, 0); }, [] { return MakeFrame(0, 0); },
       Flow4x3},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = c.source();
    auto output = c.output();
    auto flow = c.flow();
    // FillFrame writes four bytes a pixel, so it may run only on four-channel byte images; on
    // three channels it would write past the last pixel.
    if (source->type == ZoUInt8 && source->channels == 4) FillFrame(*source, Rgba{1, 2, 3, 4});
    const bool output_is_frame = output->type == ZoUInt8 && output->channels == 4;
    // The fill differs from all the source's values, so a blurred pixel written to the output
    // would show.
    if (output_is_frame) FillFrame(*output, Rgba{0xAB, 0xAB, 0xAB, 0xAB});
    // Capture starts right before the call and ends when the text is fetched; googletest allows
    // one stderr capture at a time.
    testing::internal::CaptureStderr();
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, 1);
    EXPECT_EQ(kMessage, testing::internal::GetCapturedStderr());
    if (output_is_frame) {
      for (int y = 0; y < output->height; ++y) {
        for (int x = 0; x < output->width; ++x) {
          blur_test::ExpectPixel(*output, x, y, Rgba{0xAB, 0xAB, 0xAB, 0xAB});
        }
      }
    }
  }
  // The reporter lives through the whole loop, so this one check covers all the cases.
  EXPECT_TRUE(progress_.fractions.empty());
}

TEST_F(RefusedInputTest, OutputSharingMemoryWithTheSourceOrFlowIsRefused) {
  auto source = MakeFrame(8, 6);
  blur_test::FillFrameRandom(*source, 1);
  // Both come to 192 bytes, which lets an output of valid shape lie wholly inside the flow's
  // memory.
  auto flow = MakeFlow(8, 3);  // 8 x 3 x 8 bytes: room for an 8 x 6 frame
  blur_test::FillFlowRandom(*flow, 3.0f, 2);
  std::vector<uint8_t> source_bytes(source->data, source->data + 8 * 6 * 4);
  ZoImage same_memory(source->data, 8, 6, 32, 4, ZoUInt8, 0);
  // Begins 32 bytes, one row, into the source and has the opposite row order: a partial overlap
  // with a different start address must be refused too.
  ZoImage overlapping(source->data + 32, 8, 6, 32, 4, ZoUInt8, 1);
  ZoImage inside_flow(flow->data, 8, 6, 32, 4, ZoUInt8, 0);
  for (ZoImage* output : {source.get(), &same_memory, &overlapping, &inside_flow}) {
    testing::internal::CaptureStderr();
    ZoFlowMotionBlur(*output, *source, *flow, 1.0f, 0);
    EXPECT_EQ(kMessage, testing::internal::GetCapturedStderr());
  }
  // Three of the four outputs lie in the source's memory, so a write through them into it would
  // show here.
  EXPECT_EQ(0, std::memcmp(source_bytes.data(), source->data, source_bytes.size()));
}

// Keeps the refusal tests meaningful: a function that refused everything would pass them but fail
// here.
TEST_F(RefusedInputTest, ConformingInputPrintsNothing) {
  auto source = Frame8x6();
  auto output = Frame8x6();
  auto flow = Flow4x3();
  blur_test::FillFrameRandom(*source, 3);
  blur_test::FillFlowRandom(*flow, 3.0f, 4);
  testing::internal::CaptureStderr();
  ZoFlowMotionBlur(*output, *source, *flow, 1.0f, 1);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
