// tavrin-blur --look refined end to end: the frames and .flo files are those of
// the core's motion session measuring each frame against both neighbours, at
// every thread count; a range equals the same frames of a whole render; where a
// neighbour is missing the motion is the one flow there is, said once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "amount/blur_amount.h"
#include "effect/frame_blur.h"
#include "effect/motion_sequence.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Runs the tool on small moving clips and checks its PNG and .flo files against three references:
// a direct render through the motion session, the classic look's flows, and the frames of a whole
// render. The fixture writes each clip as a numbered PNG sequence and keeps its frames in memory,
// so the direct render and the tool start from the same pictures. Flow fields are compared for
// exact equality, with no tolerance.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int kFrames = 6;
// File numbers differ from frame indices: frame n of a clip is file 10 + n, so six frames are
// files 010 to 015.
constexpr int kFirstNumber = 10;

// The image points into the frame's own pixels, so the frame must outlive it, and a blur into the
// image of `output` changes `output` itself. The const_cast means that nothing stops a write to a
// const frame; pass only a non-const one as a destination.
ZoImage ImageOf(const HostFrame& frame) {
  return ZoImage(const_cast<uint8_t*>(frame.bytes()), frame.width(), frame.height(),
                 frame.rowbytes(), 4, ZoUInt8, 0);
}

struct Direct {
  std::vector<HostFrame> frames;
  std::vector<FlowField> fields;  // the motion each frame was blurred along
};

// Every frame through a fresh motion session: the grey images of the motion
// frames before, at and after it, the motion at the frame, the refined blur,
// which takes what falls off the frame from the motion frames around (here the
// frames blurred).
Direct RenderRefinedDirectly(const std::vector<HostFrame>& inputs,
                             const std::vector<HostFrame>& motion, double amount,
                             bool high_quality, bool older_host = false) {
  Direct direct;
  for (size_t n = 0; n < inputs.size(); ++n) {
    HostFrame output = inputs[n];
    MotionSequence session;
    const FramePlan plan = PlanFrame(kWidth, kHeight, high_quality, older_host);
    session.Replan(plan);
    FlowField field;
    field.Reset(plan.flow_width, plan.flow_height);
    const bool has_current = n < motion.size();
    const bool has_previous = has_current && n > 0;
    const bool has_next = n + 1 < motion.size();
    if (has_current && (has_previous || has_next)) {
      session.MakeGrey(GreyRole::kCurrent, ImageOf(motion[n]));
      if (has_previous) session.MakeGrey(GreyRole::kPrevious, ImageOf(motion[n - 1]));
      if (has_next) session.MakeGrey(GreyRole::kNext, ImageOf(motion[n + 1]));
      session.MeasureMotionAtFrame();
      ZoImage output_image = ImageOf(output);
      const ZoImage before = ImageOf(motion[has_previous ? n - 1 : n]);
      const ZoImage after = ImageOf(motion[has_next ? n + 1 : n]);
      const std::unique_ptr<BlurSource> previous_source =
          MakeNeighbourSource(plan, has_previous ? &before : nullptr);
      const std::unique_ptr<BlurSource> next_source =
          MakeNeighbourSource(plan, has_next ? &after : nullptr);
      NeighbourFrames around;
      if (previous_source) around.previous = &previous_source->image();
      if (next_source) around.next = &next_source->image();
      session.Blur(ImageOf(inputs[n]), AmountFromFixed(AmountToFixed(amount)), output_image,
                   FieldRole::kMotionAtFrame, BlurLook::kRefined, nullptr, around);
      const ZoImage& m = session.Field(FieldRole::kMotionAtFrame);
      for (int y = 0; y < field.height; ++y)
        std::memcpy(&field.uv[2u * y * field.width], m.PixelAddress(0, y), 8u * field.width);
    }
    direct.frames.push_back(output);
    direct.fields.push_back(field);
  }
  return direct;
}

class RefinedLookCliTest : public ::testing::Test {
 protected:
  // Returns the pattern that serves as the tool's input, and stores the frames under `name` for
  // the direct render.
  std::string WriteClip(const std::string& name, int frames, float step_x, float step_y) {
    clips_[name] = MovingClip(kWidth, kHeight, frames, step_x, step_y, true);
    const std::string pattern = folder_ / (name + "_%03d.png");
    WritePngSequence(clips_[name], pattern, kFirstNumber);
    return pattern;
  }
  ToolRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--look", "refined"});
    return RunTool(arguments);
  }
  ScratchFolder folder_;
  std::map<std::string, std::vector<HostFrame>> clips_;
};

TEST_F(RefinedLookCliTest, FramesAndFlowsAreTheMotionSessionsAtEveryThreadCount) {
  const std::string input = WriteClip("in", kFrames, 2.5f, -1.0f);
  // Each entry gives the same settings twice, as options for the tool and as values for the direct
  // render. Change both together.
  const struct {
    const char* name;
    std::vector<std::string> options;
    double amount;
    bool high_quality;
    bool older_host;
  } modes[] = {{"defaults", {}, 1.0, true, false},
               {"low quality, amount 2.5", {"-q", "low", "-a", "2.5"}, 2.5, false, false},
               {"older host", {"--host-version", "11"}, 1.0, true, true}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Direct expected = RenderRefinedDirectly(clips_["in"], clips_["in"], mode.amount,
                                                  mode.high_quality, mode.older_host);
    // Eight threads are more than the six frames, so some have no frame of their own to take.
    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(threads);
      // Keeps the files of each run apart: the second mode at 3 threads gives tag "13" and files
      // such as flow13_010.flo.
      const std::string tag = std::to_string(&mode - modes) + threads;
      std::vector<std::string> arguments = mode.options;
      arguments.insert(arguments.end(), {"--quiet", "--threads", threads, "--flow-out",
                                         folder_ / ("flow" + tag + "_%03d.flo"), input,
                                         folder_ / ("out" + tag + "_%03d.png")});
      const ToolRun run = Run(arguments);
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(CompareClips(expected.frames, ReadAllFrames(folder_ / ("out" + tag + "_%03d.png"))),
                "");
      for (int n = 0; n < kFrames; ++n) {
        // The "_0" fills %03d up for two-digit numbers only, so it fits as long as the last file
        // number stays below 100.
        const FlowField written =
            ReadFlo(folder_ / ("flow" + tag + "_0" + std::to_string(kFirstNumber + n) + ".flo"));
        EXPECT_EQ(written.uv, expected.fields[n].uv) << "frame " << n;
      }
    }
  }
}

// The first frame has no frame before it: its motion is minus the flow to the
// frame after, which is the classic look's field of frame 0 negated; the last
// frame's is the classic look's field itself. Said once, naming the frames.
TEST_F(RefinedLookCliTest, EndsTakeTheOneFlowThereIsAndSaySoOnce) {
  const std::string input = WriteClip("in", kFrames, 2.0f, 1.0f);
  const ToolRun refined =
      Run({"--flow-out", folder_ / "refined_%03d.flo", input, folder_ / "r_%03d.png"});
  ASSERT_EQ(refined.exit_status, 0) << refined.err;
  const std::string first = std::to_string(kFirstNumber), last = std::to_string(kFirstNumber + kFrames - 1);
  // The refined look's own flow against the one neighbour there is: -f of the
  // first frame alone, b of the last alone.
  const std::vector<HostFrame>& clip = clips_["in"];
  const Direct start = RenderRefinedDirectly({clip[0]}, {clip[0], clip[1]}, 1.0, true);
  const Direct end = RenderRefinedDirectly({clip[kFrames - 2], clip[kFrames - 1]},
                                           {clip[kFrames - 2], clip[kFrames - 1]}, 1.0, true);
  EXPECT_EQ(ReadFlo(folder_ / ("refined_0" + first + ".flo")).uv, start.fields[0].uv);
  EXPECT_EQ(ReadFlo(folder_ / ("refined_0" + last + ".flo")).uv, end.fields[1].uv);
  const std::string note = "took the motion of frame " + first +
                           " from the frame after alone (no frame before) and of frame " + last +
                           " from the frame before alone (no frame after)";
  const size_t at = refined.err.find(note);
  EXPECT_NE(at, std::string::npos) << refined.err;
  EXPECT_EQ(refined.err.find("took the motion", at + 1), std::string::npos) << refined.err;
}

// Frames of unrelated noise have no motion to follow: the run says so once,
// naming the frames whose motion against the frame before failed its check.
TEST_F(RefinedLookCliTest, SaysOnceWhichFramesItCouldNotTrust) {
  std::vector<HostFrame> noise;
  uint32_t state = 12345u;
  for (int n = 0; n < 4; ++n) {
    HostFrame frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        const uint8_t grey = static_cast<uint8_t>(state >> 24);
        frame.at(x, y) = PF_Pixel{255, grey, grey, grey};
      }
    }
    noise.push_back(frame);
  }
  const std::string pattern = folder_ / "noise_%03d.png";
  WritePngSequence(noise, pattern, kFirstNumber);
  const ToolRun run = Run({pattern, folder_ / "n_%03d.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string note = "could not trust the motion over more than a quarter of frame";
  const size_t at = run.err.find(note);
  EXPECT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("could not trust", at + 1), std::string::npos) << run.err;
  // A clip of smooth motion gives no such note.
  const ToolRun smooth = Run({WriteClip("in", kFrames, 2.0f, 1.0f), folder_ / "s_%03d.png"});
  ASSERT_EQ(smooth.exit_status, 0) << smooth.err;
  EXPECT_EQ(smooth.err.find("could not trust"), std::string::npos) << smooth.err;
}

TEST_F(RefinedLookCliTest, RangeEqualsTheSameFramesOfAWholeRender) {
  const std::string sequence = WriteClip("in", 8, 1.5f, 0.75f);
  const std::string video = folder_ / "clip.mkv";
  // An amount of 0 leaves the frames as they are, so the video holds the same pictures as the
  // sequence.
  ASSERT_EQ(Run({"--quiet", "-a", "0", sequence, video}).exit_status, 0);
  // A motion clip that moves the other way and ends before the input.
  const std::string motion = WriteClip("motion", 6, -1.0f, 0.5f);
  const struct {
    const char* tag;
    std::string input;
    std::vector<std::string> mode;
  } cases[] = {{"q", sequence, {}}, {"v", video, {}}, {"m", sequence, {"-m", motion}}};
  for (const auto& c : cases) {
    const std::string tag = c.tag;
    SCOPED_TRACE(tag);
    std::vector<std::string> whole = c.mode;
    whole.insert(whole.end(), {"--quiet", c.input, folder_ / ("whole" + tag + "_%03d.png")});
    ASSERT_EQ(Run(whole).exit_status, 0);
    const std::vector<HostFrame> all = ReadAllFrames(folder_ / ("whole" + tag + "_%03d.png"));
    // The ranges cover the first frame, whose next neighbour lies outside the range, frames 4 to
    // 6, which run past the motion clip's last frame 5, and a count beyond the end of the input.
    for (const auto& [start, count] : {std::pair<int, int>{0, 1}, {1, 2}, {4, 3}, {6, 5}}) {
      std::vector<std::string> part = c.mode;
      const std::string pattern = folder_ / ("part" + tag + std::to_string(start) + "_%03d.png");
      part.insert(part.end(), {"--quiet", "--start", std::to_string(start), "--count",
                               std::to_string(count), c.input, pattern});
      ASSERT_EQ(Run(part).exit_status, 0);
      // For start 6 and count 5 only 8 - 6 = 2 frames are left, so two are expected and the run
      // still succeeds.
      const size_t expected_count = std::min<size_t>(count, all.size() - start);
      const std::vector<HostFrame> same(all.begin() + start, all.begin() + start + expected_count);
      EXPECT_EQ(CompareClips(same, ReadAllFrames(pattern)), "") << "start " << start;
    }
  }
}

TEST_F(RefinedLookCliTest, RefusesAnUnknownLookAndTheSharedBuffer) {
  const std::string input = WriteClip("in", 2, 1.0f, 0.0f);
  // Calls RunTool rather than Run, which would put its own --look in front. In the second set the
  // look is valid, and its pairing with --shared-buffer is what gets refused.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--look", "sharp", input, folder_ / "o_%03d.png"},
        std::vector<std::string>{"--look", "refined", "--shared-buffer", input,
                                 folder_ / "o_%03d.png"}}) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_status, 2) << run.err;
    // The input starts at number 10, so this would be the first file written.
    EXPECT_FALSE(FileExists(folder_ / "o_010.png"));
  }
}

}  // namespace
