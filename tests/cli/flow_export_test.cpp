// --flow-out and --flow-preview: the files hold the field that the effect itself
// computed, read here from its sequence cache in an in-process render.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/media/flow_files.h"
#include "effect/motion_sequence.h"
#include "harness/simulated_host.h"
#include "host/effect_main.h"
#include "host/sequence_cache.h"
#include "image/zo_image.h"
#include "tests/cli/cli_test_support.h"

namespace {

// The effect's flow field after each render, straight from its cache.
std::vector<FlowField> EffectFlowFields(const std::vector<HostFrame>& clip, bool high_quality,
                                        int16_t host_version) {
  SimulatedHost host(EffectMain);
  // With a step of 1, the time of a frame equals its index, so the loops below can use i for both.
  host.settings().time_scale = 25;
  host.settings().time_step = 1;
  host.settings().quality = high_quality ? PF_Quality_HI : PF_Quality_LO;
  host.settings().version_major = host_version;
  // The whole clip is in the motion layer before the first render, so that neighbouring frames can
  // be fetched from it.
  for (size_t i = 0; i < clip.size(); ++i) host.motion_layer().SetFrame(static_cast<int32_t>(i), clip[i]);
  EXPECT_EQ(host.Setup(), PF_Err_NONE);
  std::vector<FlowField> fields;
  for (size_t i = 0; i < clip.size(); ++i) {
    host.settings().current_time = static_cast<int32_t>(i);
    // Render gets its own copy, so the caller's clip stays untouched for the later frames.
    HostFrame input = clip[i];
    HostFrame output(input.width(), input.height());
    EXPECT_EQ(host.Render(input, output), PF_Err_NONE);
    // The sequence data holds a pointer to the cache, not the cache itself, hence the extra
    // dereference. It can be read here only because the effect runs in this process.
    const SequenceCache* cache = *reinterpret_cast<SequenceCache**>(host.sequence_data());
    const ZoImage& flow = cache->motion->Field(FieldRole::kAgainstPrevious);
    FlowField field;
    field.Reset(flow.width, flow.height);
    // Copied row by row, since the image may have room after its rows while `uv` is packed. A
    // pixel is two floats, 8 bytes: at a width of 96, row 1 starts at float 192 and takes 768
    // bytes.
    for (int y = 0; y < flow.height; ++y) {
      std::memcpy(&field.uv[2u * y * flow.width], flow.PixelAddress(0, y), 8u * flow.width);
    }
    fields.push_back(field);
  }
  // Comes after the last look into the cache; the returned fields are copies and do not depend on
  // the host.
  host.Teardown();
  return fields;
}

FlowField ReadFlo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  FlowField field;
  // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(DecodeFlo(bytes, field)) << path;
  return field;
}

// The options steer the program, the last two fields steer the in-process render. Both must
// describe the same mode, or the two fields of flow are not comparable. A row without options
// relies on the program's defaults, high quality and host version 13.
struct FlowCase {
  const char* name;
  std::vector<std::string> options;
  bool high_quality;
  int16_t host_version;
};

TEST(FlowExportTest, FloFilesHoldTheFieldTheEffectComputed) {
  ScratchFolder folder;
  const std::vector<HostFrame> clip = MovingClip(96, 64, 4, 2.0f, -1.0f, true);
  const std::string input = folder / "in_%02d.png";
  WritePngSequence(clip, input, 0);
  const FlowCase cases[] = {
      {"high quality", {}, true, 13},
      {"low quality, older host", {"-q", "low", "--host-version", "10"}, false, 10},
  };
  for (const FlowCase& mode : cases) {
    SCOPED_TRACE(mode.name);
    // The index of the row, 0 or 1, from its address in the array; this works only while `mode` is
    // a reference. It keeps the files of the two runs apart in the shared folder.
    const std::string tag = std::to_string(&mode - cases);
    std::vector<std::string> arguments = {"--quiet", "--plugin", TAVRIN_PLUGIN_PATH,
                                          "--flow-out", folder / ("flow" + tag + "_%02d.flo"),
                                          "--flow-preview", folder / ("view" + tag + "_%02d.png")};
    arguments.insert(arguments.end(), mode.options.begin(), mode.options.end());
    arguments.insert(arguments.end(), {input, folder / ("out" + tag + "_%02d.png")});
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<FlowField> expected = EffectFlowFields(clip, mode.high_quality, mode.host_version);
    for (size_t i = 0; i < clip.size(); ++i) {
      // Mirrors %02d for the file names, so frame 3 becomes "03".
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      const FlowField written = ReadFlo(folder / ("flow" + tag + "_" + number + ".flo"));
      // Equal sizes are required before the comparison below, which reads as many bytes from the
      // expected field as the written one has.
      ASSERT_EQ(written.width, expected[i].width);
      ASSERT_EQ(written.height, expected[i].height);
      // Compares bits, not values: a NaN matches an identical NaN, while 0.0 and -0.0 would count
      // as different.
      EXPECT_EQ(std::memcmp(written.uv.data(), expected[i].uv.data(), 4 * written.uv.size()), 0)
          << "frame " << i;
      const std::vector<HostFrame> preview = ReadAllFrames(folder / ("view" + tag + "_" + number + ".png"));
      ASSERT_EQ(preview.size(), 1u);
      EXPECT_EQ(preview[0].width(), written.width);
    }
  }
}

TEST(FlowExportTest, SharedBufferFirstFrameHasNoFlow) {
  ScratchFolder folder;
  const std::vector<HostFrame> clip = MovingClip(96, 64, 3, 2.0f, 0.0f, false);
  WritePngSequence(clip, folder / "in_%d.png", 0);
  const ToolRun run = RunTool({"--quiet", "--plugin", TAVRIN_PLUGIN_PATH, "--shared-buffer",
                               "--flow-out", folder / "f%d.flo", folder / "in_%d.png",
                               folder / "out_%d.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const FlowField first = ReadFlo(folder / "f0.flo");
  // ASSERT stops at the first non-zero value instead of reporting every one.
  for (float value : first.uv) ASSERT_EQ(value, 0.0f);
  const FlowField second = ReadFlo(folder / "f1.flo");
  bool moving = false;
  // One non-zero component is enough. This shows that the zeros of the first frame are special to
  // it and not the result for the whole run.
  for (float value : second.uv) moving = moving || value != 0.0f;
  EXPECT_TRUE(moving);
}

}  // namespace
