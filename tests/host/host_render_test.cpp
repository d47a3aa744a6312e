// The host render through the simulated host: what the host sees of a render.
#include <gtest/gtest.h>

#include <cstring>

#include "blur/flow_motion_blur.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "effect/pixel_functors.h"
#include "flow/flow_estimator.h"
#include "flow/pyramid_filters.h"
#include "host/host_layers.h"
#include "image/memory.h"
#include "image/zo_image.h"
#include "tests/host/render_test_support.h"

namespace {

HostFrame InputAt(int32_t time, int width = RenderTest::kWidth, int height = RenderTest::kHeight) {
  return TexturedFrame(width, height, 2.0 * time / RenderTest::kStep, 0.0);
}

TEST_F(RenderTest, AmountZeroGivesTheInputWithoutFlowOrProgress) {
  for (int16_t version : {13, 11}) {
    SCOPED_TRACE(version);
    StartHost();
    host_->settings().version_major = version;
    host_->SetAmount(0.0);
    HostFrame input = TexturedFrame(kWidth, kHeight, 0, 0, 200);
    HostFrame output(kWidth, kHeight);
    EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    EXPECT_EQ(output, input);
    EXPECT_TRUE(host_->progress_calls().empty());
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
  }
}

TEST_F(RenderTest, BlursMovingContentAndChecksEverythingIn) {
  StartHost();
  HostFrame input = InputAt(kStep);
  HostFrame output(kWidth, kHeight);
  EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
  EXPECT_NE(output, input);
  ASSERT_EQ(host_->checkouts().size(), 2u);
  EXPECT_EQ(host_->checkouts()[0].what_time, kStep);
  EXPECT_EQ(host_->checkouts()[1].what_time, 0);
  EXPECT_EQ(host_->outstanding_checkouts(), 0);
  // Alpha stays opaque and the blur keeps the picture's mean brightness.
  double in_sum = 0, out_sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      EXPECT_EQ(output.at(x, y).alpha, 255);
      in_sum += input.at(x, y).red;
      out_sum += output.at(x, y).red;
    }
  EXPECT_NEAR(out_sum / in_sum, 1.0, 0.02);
}

TEST_F(RenderTest, TimeZeroComparesWithTheNextFrame) {
  StartHost();
  HostFrame input = InputAt(0);
  HostFrame output(kWidth, kHeight);
  EXPECT_EQ(RenderAt(0, input, output), PF_Err_NONE);
  ASSERT_EQ(host_->checkouts().size(), 2u);
  EXPECT_EQ(host_->checkouts()[0].what_time, 0);
  EXPECT_EQ(host_->checkouts()[1].what_time, kStep);
}

TEST_F(RenderTest, MotionLayerNoneGivesTheInput) {
  StartHost();
  host_->motion_layer().SetNone(true);
  HostFrame input = InputAt(kStep);
  HostFrame output(kWidth, kHeight);
  EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
  EXPECT_EQ(output, input);
  EXPECT_EQ(host_->checkouts().size(), 2u);
  EXPECT_EQ(host_->checkin_count(), 2);
  EXPECT_TRUE(host_->progress_calls().empty());
}

TEST_F(RenderTest, ProgressRisesToHalfForTheFlowThenToTheWhole) {
  StartHost();
  HostFrame input = InputAt(kStep);
  HostFrame output(kWidth, kHeight);
  ASSERT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
  const auto& calls = host_->progress_calls();
  ASSERT_FALSE(calls.empty());
  int32_t previous = 0;
  bool reached_half = false;
  for (const ProgressRecord& call : calls) {
    EXPECT_EQ(call.total, 1000);
    EXPECT_GE(call.current, previous);
    if (call.current == 500) reached_half = true;
    if (call.current > 500) {
      EXPECT_TRUE(reached_half);
    }
    previous = call.current;
  }
  EXPECT_GT(FlowProgressCalls(*host_), 0);
  EXPECT_EQ(calls.back().current, 1000);
}

TEST_F(RenderTest, AmountChangeAloneReusesTheFlowOnce) {
  StartHost();
  HostFrame input = InputAt(kStep);
  HostFrame first(kWidth, kHeight), second(kWidth, kHeight), third(kWidth, kHeight);
  ASSERT_EQ(RenderAt(kStep, input, first), PF_Err_NONE);
  EXPECT_GT(FlowProgressCalls(*host_), 0);

  host_->ClearRecords();
  host_->SetAmount(2.0);
  ASSERT_EQ(host_->Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
  ASSERT_EQ(RenderAt(kStep, input, second), PF_Err_NONE);
  EXPECT_EQ(FlowProgressCalls(*host_), 0);  // only the blur phase, 500 to 1000
  EXPECT_FALSE(host_->progress_calls().empty());
  EXPECT_NE(second, first);

  host_->ClearRecords();
  ASSERT_EQ(RenderAt(kStep, input, third), PF_Err_NONE);
  EXPECT_GT(FlowProgressCalls(*host_), 0);
  EXPECT_EQ(third, second);
}

// A render that computed no flow must not let a later render reuse a field of
// another time.
TEST_F(RenderTest, NoReuseOfAFieldFromAnotherTime) {
  StartHost();
  HostFrame output(kWidth, kHeight);
  HostFrame at_one = InputAt(kStep), at_two = InputAt(2 * kStep);
  ASSERT_EQ(RenderAt(kStep, at_one, output), PF_Err_NONE);
  host_->SetAmount(0.0);
  ASSERT_EQ(RenderAt(2 * kStep, at_two, output), PF_Err_NONE);
  host_->SetAmount(1.0);
  ASSERT_EQ(host_->Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
  host_->ClearRecords();
  ASSERT_EQ(RenderAt(2 * kStep, at_two, output), PF_Err_NONE);
  EXPECT_GT(FlowProgressCalls(*host_), 0);
}

// -1 marks a cache without a computed field, so a render at time -1 never takes
// the field of freshly made flow objects for one of its own time.
TEST_F(RenderTest, NoReuseOfAFieldNeverComputedAtTimeMinusOne) {
  StartHost();
  host_->motion_layer().SetSource([this](int32_t time) -> const HostFrame* {
    scratch_ = TexturedFrame(kWidth, kHeight, 2.0 * time / kStep, 0.0);
    return &scratch_;
  });
  host_->motion_layer().SetNone(true);
  HostFrame input = InputAt(0);
  HostFrame output(kWidth, kHeight);
  ASSERT_EQ(RenderAt(-1, input, output), PF_Err_NONE);  // flow objects made, no flow
  ASSERT_EQ(host_->Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
  host_->motion_layer().SetNone(false);
  host_->ClearRecords();
  ASSERT_EQ(RenderAt(-1, input, output), PF_Err_NONE);
  EXPECT_GT(FlowProgressCalls(*host_), 0);
}

TEST_F(RenderTest, FailedCheckoutReturnsItsErrorWithTheOtherCheckedIn) {
  for (int64_t failing : {1, 2}) {
    SCOPED_TRACE(failing);
    StartHost();
    host_->FailNthCheckout(failing, PF_Err_OUT_OF_MEMORY);
    HostFrame input = InputAt(kStep);
    HostFrame output(kWidth, kHeight);
    EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(output, input);
    EXPECT_EQ(host_->outstanding_checkouts(), 0);
    EXPECT_EQ(host_->checkin_count(), failing - 1);
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
  }
}

TEST_F(RenderTest, NoSequenceDataAndNoHandleGives512) {
  StartHost();
  ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  host_->FailNthNewHandle(1);
  HostFrame input = InputAt(kStep);
  HostFrame output(kWidth, kHeight);
  EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(host_->sequence_data(), nullptr);
  // The next render makes the cache itself.
  EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
  EXPECT_NE(host_->sequence_data(), nullptr);
}

// The missing record is reported whatever the output world looks like; a usable
// one is cleared to transparent black.
TEST_F(RenderTest, HandleWithoutRecordGives4AndTransparentBlack) {
  StartHost();
  PF_Handle real = host_->sequence_data();
  void* record = *real;
  *real = nullptr;
  HostFrame input = InputAt(kStep);
  HostFrame usable(kWidth, kHeight);
  usable.Fill(PF_Pixel{9, 9, 9, 9});
  HostFrame no_pixels;
  for (HostFrame* output : {&usable, &no_pixels}) {
    EXPECT_EQ(RenderAt(kStep, input, *output), PF_Err_OUT_OF_MEMORY);
  }
  EXPECT_EQ(usable, HostFrame(kWidth, kHeight));
  *real = record;
}

// A render without sequence data whose new handle comes without a block: the
// cache it made holds no record, so the render answers 4 with the output cleared
// to transparent black, as for a record-less handle the host already had.
void* g_handle_block_none = nullptr;
PF_Handle NewHandleWithoutBlock(uint64_t) { return &g_handle_block_none; }
void* LockHandleWithoutBlock(PF_Handle handle) { return *handle; }
void IgnoreHandle(PF_Handle) {}

TEST(RenderWithoutSequenceData, NewHandleWithoutBlockGives4AndTransparentBlack) {
  PF_UtilCallbacks utils{};
  utils.host_new_handle = NewHandleWithoutBlock;
  utils.host_lock_handle = LockHandleWithoutBlock;
  utils.host_unlock_handle = IgnoreHandle;
  utils.host_dispose_handle = IgnoreHandle;
  PF_InData in_data{};
  in_data.utils = &utils;
  in_data.quality = PF_Quality_HI;
  in_data.version.major = 13;
  PF_OutData out_data{};

  HostFrame input = InputAt(RenderTest::kStep);
  HostFrame output(RenderTest::kWidth, RenderTest::kHeight);
  output.Fill(PF_Pixel{9, 9, 9, 9});
  PF_ParamDef input_param{}, amount_param{}, motion_param{};
  input_param.u.ld = input.AsLayer();
  amount_param.u.fd.value = 0x10000;
  PF_ParamDef* params[] = {&input_param, &amount_param, &motion_param};
  PF_LayerDef output_world = output.AsLayer();

  EXPECT_EQ(EffectMain(PF_Cmd_RENDER, &in_data, &out_data, params, &output_world, nullptr),
            PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(out_data.sequence_data, &g_handle_block_none);
  EXPECT_EQ(output, HostFrame(RenderTest::kWidth, RenderTest::kHeight));
}

// The input at half strength: every byte halved.
HostFrame HalfOf(const HostFrame& frame) {
  HostFrame half = frame;
  for (size_t i = 0; i < half.byte_count(); ++i) half.bytes()[i] >>= 1;
  return half;
}

TEST_F(RenderTest, OlderHostSharedBufferNeedsTheRenderBefore) {
  StartHost();
  host_->settings().version_major = 11;
  host_->motion_layer().SetSharedBuffer(true);
  const int32_t times[] = {0, kStep, 2 * kStep, 5 * kStep};
  const bool half_strength[] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(times[i]);
    HostFrame input = InputAt(times[i]);
    HostFrame output(kWidth, kHeight);
    host_->ClearRecords();
    ASSERT_EQ(RenderAt(times[i], input, output), PF_Err_NONE);
    if (half_strength[i]) {
      EXPECT_EQ(output, HalfOf(input));
      EXPECT_TRUE(host_->progress_calls().empty());
    } else {
      EXPECT_NE(output, input);
      EXPECT_GT(FlowProgressCalls(*host_), 0);
    }
  }
}

// The grey kept from the render before stands for the previous frame only when it
// was made from a frame of the same size at the same quality; a grey of the same
// reduced size from other frames gives the half-strength input, as with no render
// before.
TEST_F(RenderTest, OlderHostSharedBufferKeepsTheGreyOnlyForTheSameFramesAndQuality) {
  struct Case {
    const char* change;
    int32_t first_quality;
    int first_width, first_height;
    int32_t second_quality;
    int second_width, second_height;
  };
  const Case cases[] = {
      {"high quality to low at twice the size", PF_Quality_HI, 64, 48, PF_Quality_LO, 128, 96},
      {"one pixel smaller", PF_Quality_HI, 129, 97, PF_Quality_HI, 128, 96},
  };
  int width = 0;
  int height = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    StartHost();
    host_->settings().version_major = 11;
    host_->motion_layer().SetSharedBuffer(true);
    width = c.first_width;
    height = c.first_height;
    host_->motion_layer().SetSource([&](int32_t time) -> const HostFrame* {
      scratch_ = TexturedFrame(width, height, 2.0 * time / kStep, 0.0);
      return &scratch_;
    });
    host_->settings().quality = c.first_quality;
    HostFrame first_input = InputAt(kStep, width, height);
    HostFrame first_output(width, height);
    ASSERT_EQ(RenderAt(kStep, first_input, first_output), PF_Err_NONE);

    width = c.second_width;
    height = c.second_height;
    host_->settings().quality = c.second_quality;
    HostFrame input = InputAt(2 * kStep, width, height);
    HostFrame output(width, height);
    ASSERT_EQ(RenderAt(2 * kStep, input, output), PF_Err_NONE);
    EXPECT_EQ(output, HalfOf(input));
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
  }
}

TEST_F(RenderTest, QualitySwitchRebuildsTheFlowObjectsAtTheNewSize) {
  StartHost(false);
  HostFrame input = TexturedFrame(720, 486, 0, 0);
  HostFrame output(720, 486);
  host_->motion_layer().SetSource([&input](int32_t) { return &input; });
  struct Case {
    int32_t quality;
    int width, height;
  };
  for (const Case& c : {Case{PF_Quality_HI, 360, 243}, Case{PF_Quality_LO, 180, 121}}) {
    host_->settings().quality = c.quality;
    ASSERT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    ASSERT_NE(Cache().motion, nullptr);
    const ZoImage& field = Cache().motion->Field(FieldRole::kAgainstPrevious);
    EXPECT_EQ(field.width, c.width);
    EXPECT_EQ(field.height, c.height);
    EXPECT_EQ(Cache().motion->plan().flow_width, c.width);
    EXPECT_EQ(Cache().motion->plan().flow_height, c.height);
  }
}

// Host frames are outside input: odd sizes never lead outside a buffer and show
// the unblurred input.
TEST_F(RenderTest, UnusualFrameSizesShowTheUnblurredInput) {
  StartHost();
  {
    SCOPED_TRACE("input larger than output");
    HostFrame input = InputAt(kStep, kWidth + 7, kHeight + 3);
    HostFrame output(kWidth, kHeight);
    EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(std::memcmp(&output.at(x, y), &input.at(x, y), 4), 0) << x << "," << y;
  }
  {
    SCOPED_TRACE("input smaller than output");
    HostFrame input = InputAt(kStep, kWidth - 5, kHeight - 2);
    HostFrame output(kWidth, kHeight);
    output.Fill(PF_Pixel{7, 7, 7, 7});
    EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&output.at(0, 0), &input.at(0, 0), 4), 0);
    const PF_Pixel outside = output.at(kWidth - 1, kHeight - 1);
    EXPECT_EQ(outside.alpha + outside.red + outside.green + outside.blue, 0);
  }
  {
    SCOPED_TRACE("too small for a 2 x 2 flow");
    HostFrame input = InputAt(kStep, 3, 40);
    HostFrame output(3, 40);
    EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    EXPECT_EQ(output, input);
  }
}

TEST_F(RenderTest, SmallerMotionFramesCountAsTransparentOutside) {
  StartHost();
  HostFrame small = TexturedFrame(kWidth / 2, kHeight / 2, 0, 0);
  host_->motion_layer().SetSource([&small](int32_t) { return &small; });
  HostFrame input = InputAt(kStep);
  HostFrame output(kWidth, kHeight);
  EXPECT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
  // The motion layer does not move, so the blur changes nothing.
  EXPECT_EQ(output, input);
}

// The frame a render should produce, built step by step from the library's
// operations: grey of each motion frame (of its premultiplied copy for a current
// host), reduced once or twice, the flow from the current to the previous grey,
// the blur of the input (premultiplied for a current host) and the final
// unpremultiply.
std::unique_ptr<ZoImage> ExpectedRender(HostFrame& input, HostFrame& current, HostFrame& previous,
                                        float amount, bool high_quality, bool older_host) {
  const int width = input.width(), height = input.height();
  const FramePlan plan = PlanFrame(width, height, high_quality, older_host);
  const int reduced_width = plan.flow_width, reduced_height = plan.flow_height;
  auto wrap = [](HostFrame& frame) {
    return std::make_unique<ZoImage>(frame.bytes(), frame.width(), frame.height(),
                                     frame.rowbytes(), 4, ZoUInt8, 0);
  };
  auto premultiplied_copy = [](const ZoImage& frame) {
    auto copy = std::make_unique<ZoImage>(frame.width, frame.height, 4, ZoUInt8, 0);
    copy->CopyPartFrom(0, 0, frame, 0, 0, frame.width, frame.height);
    Premultiply premultiply;
    copy->MapInPlace(premultiply);
    return copy;
  };
  auto reduced_grey = [&](HostFrame& frame) {
    std::unique_ptr<ZoImage> pixels = wrap(frame);
    if (!older_host) pixels = premultiplied_copy(*pixels);
    ZoImage full(width, height, 1, ZoFloat, 0);
    Luminance luminance;
    full.MapFrom(*pixels, luminance);
    // Halved until the plan's reduction is reached.
    std::unique_ptr<ZoImage> reduced;
    ZoImage* larger = &full;
    for (int factor = 2; factor <= plan.reduction; factor *= 2) {
      auto half = std::make_unique<ZoImage>(width / factor, height / factor, 1, ZoFloat, 0);
      ReduceByTwo(*larger, *half);
      reduced = std::move(half);
      larger = reduced.get();
    }
    return reduced;
  };
  const std::unique_ptr<ZoImage> current_grey = reduced_grey(current);
  const std::unique_ptr<ZoImage> previous_grey = reduced_grey(previous);
  ZoImage flow(reduced_width, reduced_height, 2, ZoFloat, 0);
  ZoFlowEstimator estimator(reduced_width, reduced_height);
  estimator.ComputeFlow(flow, *current_grey, *previous_grey);

  std::unique_ptr<ZoImage> source = wrap(input);
  if (!older_host) source = premultiplied_copy(*source);
  auto output = std::make_unique<ZoImage>(width, height, 4, ZoUInt8, 0);
  ZoFlowMotionBlur(*output, *source, flow, amount, high_quality ? 1 : 0);
  if (!older_host) {
    Unpremultiply unpremultiply;
    output->MapInPlace(unpremultiply);
  }
  return output;
}

// Moving texture whose alpha varies over the frame, so that premultiplying
// changes the grey and the blur.
HostFrame TranslucentFrameAt(int32_t time) {
  HostFrame frame = InputAt(time);
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      frame.at(x, y).alpha = static_cast<uint8_t>(40 + (x * 5 + y * 3) % 216);
  return frame;
}

TEST_F(RenderTest, OutputIsTheBlurOfTheStepsByteForByte) {
  struct Case {
    int32_t quality;
    int16_t version;
  };
  for (const Case& c : {Case{PF_Quality_HI, 13}, Case{PF_Quality_LO, 13}, Case{PF_Quality_HI, 11},
                        Case{PF_Quality_LO, 11}}) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", version " << c.version);
    StartHost();
    host_->settings().quality = c.quality;
    host_->settings().version_major = c.version;
    host_->SetAmount(1.5);
    host_->motion_layer().SetSource([this](int32_t time) -> const HostFrame* {
      scratch_ = TranslucentFrameAt(time);
      return &scratch_;
    });
    HostFrame input = TranslucentFrameAt(3 * kStep);
    HostFrame current = TranslucentFrameAt(3 * kStep);
    HostFrame previous = TranslucentFrameAt(2 * kStep);
    HostFrame output(kWidth, kHeight);
    ASSERT_EQ(RenderAt(3 * kStep, input, output), PF_Err_NONE);
    const std::unique_ptr<ZoImage> expected = ExpectedRender(
        input, current, previous, 1.5f, c.quality == PF_Quality_HI, IsOlderHost(c.version));
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (std::memcmp(expected->PixelAddress(x, y), &output.at(x, y), 4) != 0) {
          if (differing++ == 0) ADD_FAILURE() << "first differing pixel " << x << ", " << y;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(output, input);
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
  }
}

TEST(HostLayers, UsableOnlyWithPixelsSizeAndLongEnoughRows) {
  PF_Pixel pixels[8] = {};
  struct Case {
    PF_Pixel* data;
    int32_t rowbytes, width, height;
    bool usable;
  };
  const Case cases[] = {
      {pixels, 8, 2, 4, true},   {pixels, 16, 2, 2, true}, {nullptr, 8, 2, 4, false},
      {pixels, 7, 2, 4, false},  {pixels, -8, 2, 4, false}, {pixels, 8, 0, 4, false},
      {pixels, 8, 2, 0, false},  {pixels, 8, -2, 4, false},
  };
  for (const Case& c : cases) {
    PF_LayerDef frame{c.data, c.rowbytes, c.width, c.height, 0};
    EXPECT_EQ(IsUsableFrame(frame), c.usable) << c.rowbytes << " " << c.width << "x" << c.height;
  }
}

TEST(HostLayers, ComparisonTimeIsTheNextFrameAtZeroAndNeverOverflows) {
  EXPECT_EQ(ComparisonFrameTime(0, 100), 100);
  EXPECT_EQ(ComparisonFrameTime(300, 100), 200);
  EXPECT_EQ(ComparisonFrameTime(INT32_MIN, 100), INT32_MIN);
  EXPECT_EQ(TimeBefore(INT32_MAX, -5), INT32_MAX);
}

// After the first frame of a size, a frame allocates only its working images:
// the two reduced greys, the full (and at low quality the half) grey and the
// premultiplied blur source, each a record and its pixels.
TEST_F(RenderTest, LaterFramesAllocateOnlyTheWorkingImages) {
  struct Case {
    int32_t quality;
    long long allocations;
  };
  for (const Case& c : {Case{PF_Quality_HI, 2 * 4}, Case{PF_Quality_LO, 2 * 5}}) {
    StartHost(false);
    host_->settings().quality = c.quality;
    HostFrame output(kWidth, kHeight);
    for (int32_t frame = 1; frame <= 4; ++frame) {
      HostFrame input = InputAt(frame * kStep);
      const long long before = AllocationCallCount();
      ASSERT_EQ(RenderAt(frame * kStep, input, output), PF_Err_NONE);
      if (frame > 1) {
        EXPECT_EQ(AllocationCallCount() - before, c.allocations) << "frame " << frame;
      }
    }
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
  }
}

// Memory running out at any allocation of a render shows the unblurred input,
// returns 0, leaks nothing, and the next render works.
TEST_F(RenderTest, MemoryExhaustedAtEachAllocation) {
  for (int32_t quality : {PF_Quality_HI, PF_Quality_LO}) {
    StartHost(false);
    host_->settings().quality = quality;
    HostFrame input = InputAt(kStep);
    HostFrame good(kWidth, kHeight);
    ASSERT_EQ(RenderAt(kStep, input, good), PF_Err_NONE);
    ASSERT_EQ(host_->Teardown(), PF_Err_NONE);
    int n = 0;
    ASSERT_NO_FATAL_FAILURE(FailEachAllocationInTurn(input, good, n));
    // A first render of a sequence allocates the flow objects and the working images.
    EXPECT_GT(n, 10);
    ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  }
}

}  // namespace
