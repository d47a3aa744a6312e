// tavrin-blur --motion-in end to end: the .flo files of --flow-out read back give
// the bytes of the run that wrote them (a sequence and a video input); a vector
// pass of known motion at the frame's size (.flo and EXR) gives the refined blur
// along that motion; a missing, mis-sized or unusable motion file or option is a
// clear error naming it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "amount/blur_amount.h"
#include "cli/media/flow_files.h"
#include "effect/frame_blur.h"
#include "effect/frame_plan.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/known_motion_scene.h"

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int kFrames = 5;

void RunFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram("ffmpeg", all);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A field of `width` x `height` with the same (u, v) everywhere.
FlowField UniformField(int32_t width, int32_t height, float u, float v) {
  FlowField field;
  field.Reset(width, height);
  for (size_t i = 0; i < field.uv.size(); i += 2) {
    field.uv[i] = u;
    field.uv[i + 1] = v;
  }
  return field;
}

void WriteFlo(const std::string& path, const FlowField& field) {
  std::vector<uint8_t> bytes;
  EncodeFlo(field, bytes);
  WriteBytes(path, bytes);
}

// An EXR of float R = u, G = v, B = 0, written by ffmpeg from planar G, B, R.
void WriteExr(const std::string& folder, const std::string& path, const FlowField& field) {
  const size_t pixels = static_cast<size_t>(field.width) * static_cast<size_t>(field.height);
  std::vector<float> planes(3 * pixels, 0.0f);
  for (size_t i = 0; i < pixels; ++i) {
    planes[i] = field.uv[2 * i + 1];
    planes[2 * pixels + i] = field.uv[2 * i];
  }
  const std::string raw = folder + "/planes.raw";
  std::vector<uint8_t> bytes(planes.size() * sizeof(float));
  std::memcpy(bytes.data(), planes.data(), bytes.size());
  WriteBytes(raw, bytes);
  RunFfmpeg({"-f", "rawvideo", "-pix_fmt", "gbrpf32le", "-s",
             std::to_string(field.width) + "x" + std::to_string(field.height), "-i", raw,
             "-frames:v", "1", "-c:v", "exr", path});
}

ToolRun RunRefined(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--look", "refined", "--quiet"});
  return RunTool(arguments);
}

// Every output file of `pattern` numbered first .. first + count - 1, compared
// byte for byte.
void ExpectSameFiles(const std::string& expected, const std::string& actual, int first, int count) {
  for (int n = first; n < first + count; ++n) {
    char a[512], b[512];
    std::snprintf(a, sizeof a, expected.c_str(), n);
    std::snprintf(b, sizeof b, actual.c_str(), n);
    ASSERT_TRUE(FileExists(b)) << b;
    EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b)) << "frame " << n << " differs";
  }
}

// The input kinds a written flow is read back from.
enum class InputKind { kSequence, kVideo };

class MotionRoundTripTest : public ::testing::TestWithParam<InputKind> {};

TEST_P(MotionRoundTripTest, FlowOutReadBackGivesTheSameBytes) {
  ScratchFolder folder;
  const std::string sequence = folder / "in_%03d.png";
  WritePngSequence(MovingClip(kWidth, kHeight, kFrames, 2.5f, -1.25f, true), sequence, 0);
  std::string input = sequence;
  if (GetParam() == InputKind::kVideo) {
    input = folder / "in.mkv";
    RunFfmpeg({"-framerate", "25", "-i", sequence, "-c:v", "ffv1", "-pix_fmt", "bgra", input});
  }
  for (const char* quality : {"high", "low"}) {
    SCOPED_TRACE(quality);
    const std::string flows = folder / (std::string(quality) + "_%04d.flo");
    const std::string measured = folder / (std::string(quality) + "_measured_%04d.png");
    const std::string read = folder / (std::string(quality) + "_read_%04d.png");
    ToolRun run = RunRefined({"-q", quality, "--flow-out", flows, input, measured});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    run = RunRefined({"-q", quality, "--motion-in", flows, input, read});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ExpectSameFiles(measured, read, 0, kFrames);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MotionRoundTripTest,
                         ::testing::Values(InputKind::kSequence, InputKind::kVideo),
                         [](const auto& info) {
                           return std::string(info.param == InputKind::kVideo ? "Video" : "Sequence");
                         });

// A vector pass of the pan's true motion at the frame's size in frame pixels,
// in --flow-out's sense (the vector points to where the content was a frame
// before): the output is the refined blur along the true motion at the flow's
// size (what falls off the frame taken from the frames around), and at least as
// close to the true blur as the run that measures it.
enum class PassKind { kFlo, kExr };

class KnownMotionPassTest : public ::testing::TestWithParam<PassKind> {};

TEST_P(KnownMotionPassTest, GivesTheBlurAlongTheTrueMotion) {
  const known_motion::Scene scene{known_motion::Motion::kPan, 128, 80, 6.0, -2.0};
  ScratchFolder folder;
  std::vector<HostFrame> frames;
  for (int t = 0; t < kFrames; ++t) frames.push_back(known_motion::SharpFrame(scene, t));
  const std::string input = folder / "pan_%02d.png";
  WritePngSequence(frames, input, 0);
  const float u = static_cast<float>(-scene.pan_x), v = static_cast<float>(-scene.pan_y);
  const FlowField pass = UniformField(scene.width, scene.height, u, v);
  const bool exr = GetParam() == PassKind::kExr;
  const std::string motion = folder / (exr ? "vec_%02d.exr" : "vec_%02d.flo");
  for (int t = 0; t < kFrames; ++t) {
    char name[512];
    std::snprintf(name, sizeof name, motion.c_str(), t);
    if (exr) {
      WriteExr(folder.path(), name, pass);
    } else {
      WriteFlo(name, pass);
    }
  }
  const std::string read = folder / "read_%02d.png";
  const std::string measured = folder / "measured_%02d.png";
  ToolRun run = RunRefined({"--motion-in", motion, input, read});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  run = RunRefined({input, measured});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<HostFrame> outputs = ReadAllFrames(read);
  const std::vector<HostFrame> measured_outputs = ReadAllFrames(measured);
  ASSERT_EQ(outputs.size(), frames.size());
  ASSERT_EQ(measured_outputs.size(), frames.size());

  const FramePlan plan = PlanFrame(scene.width, scene.height, true, false);
  ZoImage truth_field(plan.flow_width, plan.flow_height, 2, ZoFloat, 0);
  const float reduced[2] = {u / 2.0f, v / 2.0f};
  for (int y = 0; y < plan.flow_height; ++y)
    for (int x = 0; x < plan.flow_width; ++x)
      std::memcpy(truth_field.PixelAddress(x, y), reduced, sizeof reduced);
  for (int t = 0; t < kFrames; ++t) {
    SCOPED_TRACE("frame " + std::to_string(t));
    HostFrame expected = frames[t];
    ZoImage expected_image(expected.bytes(), expected.width(), expected.height(),
                           expected.rowbytes(), 4, ZoUInt8, 0);
    const auto image_of = [&](int n) {
      return ZoImage(const_cast<uint8_t*>(frames[n].bytes()), frames[n].width(),
                     frames[n].height(), frames[n].rowbytes(), 4, ZoUInt8, 0);
    };
    const ZoImage input_image = image_of(t);
    // What falls off the frame comes from the input's frames around it.
    const ZoImage before = image_of(t > 0 ? t - 1 : t);
    const ZoImage after = image_of(t + 1 < kFrames ? t + 1 : t);
    const std::unique_ptr<BlurSource> previous =
        MakeNeighbourSource(plan, t > 0 ? &before : nullptr);
    const std::unique_ptr<BlurSource> next =
        MakeNeighbourSource(plan, t + 1 < kFrames ? &after : nullptr);
    BlurFrame(plan, input_image, truth_field, AmountFromFixed(AmountToFixed(1.0)),
              expected_image, BlurLook::kRefined,
              NeighbourFrames{previous ? &previous->image() : nullptr,
                              next ? &next->image() : nullptr});
    EXPECT_EQ(FirstDifference(expected, outputs[t]), "");
    const HostFrame truth = known_motion::TrueBlur(scene, t);
    const int margin = 8;
    EXPECT_GE(known_motion::Psnr(truth, outputs[t], margin),
              known_motion::Psnr(truth, measured_outputs[t], margin) - 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, KnownMotionPassTest,
                         ::testing::Values(PassKind::kFlo, PassKind::kExr),
                         [](const auto& info) {
                           return std::string(info.param == PassKind::kExr ? "Exr" : "Flo");
                         });

// What --motion-in refuses, each with the exit status and a part of its message.
TEST(MotionInErrorsTest, RefusalsNameTheFileOrOption) {
  ScratchFolder folder;
  const std::string input = folder / "in_%02d.png";
  WritePngSequence(MovingClip(kWidth, kHeight, 3, 2.0f, 0.0f, false), input, 0);
  const FramePlan plan = PlanFrame(kWidth, kHeight, true, false);
  for (int n : {0, 2}) {
    char name[512];
    std::snprintf(name, sizeof name, (folder / "gap_%02d.flo").c_str(), n);
    WriteFlo(name, UniformField(plan.flow_width, plan.flow_height, 1.0f, 0.0f));
    std::snprintf(name, sizeof name, (folder / "odd_%02d.flo").c_str(), n);
    WriteFlo(name, UniformField(kWidth - 2, kHeight, 1.0f, 0.0f));
  }
  WriteFlo(folder / "odd_01.flo", UniformField(kWidth - 2, kHeight, 1.0f, 0.0f));
  WriteBytes(folder / "cut_00.flo", {'P', 'I', 'E', 'H', 4, 0, 0, 0});
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--look", "refined", "--motion-in", folder / "gap_%02d.flo"}, 1, "gap_01.flo is missing"},
      {{"--look", "refined", "--motion-in", folder / "odd_%02d.flo"}, 1,
       "odd_00.flo is 94x64; frames of this run take 96x64 (the frame) or 48x32 (the flow)"},
      {{"--look", "refined", "--motion-in", folder / "cut_%02d.flo"}, 1,
       "cut_00.flo is not a complete .flo file"},
      {{"--look", "refined", "--motion-in", folder / "vec_%02d.exr"}, 1, "vec_00.exr is missing"},
      {{"--motion-in", folder / "gap_%02d.flo"}, 2, "--motion-in needs --look refined"},
      {{"--look", "refined", "--motion-in", folder / "vec_%02d.png"}, 2,
       "--motion-in reads .flo or .exr files"},
      {{"--look", "refined", "--motion-in", folder / "vec.flo"}, 2,
       "--motion-in needs a frame-number pattern"},
      {{"--look", "refined", "--motion-in", folder / "vec_%02d.exr", "--motion-channels", "X,Y"},
       2, "gives a layer's R and G channels"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(input);
    arguments.push_back(folder / "out_%02d.png");
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_status, c.status) << c.message << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
