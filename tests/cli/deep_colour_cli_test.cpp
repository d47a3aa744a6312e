// tavrin-blur's deep route end to end, on shots the tests make: 16-bit PNG, TIFF
// and DPX, half and float EXR and 16-bit FFV1 pass through at amount 0 sample for
// sample; a moving 16-bit shot rendered in the refined look keeps far more than
// 256 levels where it is blurred; a float highlight of 50 moving on black,
// blended in linear light, leaves a streak holding all its light, unclipped (and
// an sRGB one keeps its light in linear terms); a deep render gives the same
// bytes at one thread and at seven and from its own --flow-out read back with
// --motion-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kFrames = 5;
constexpr int kMiddle = kFrames / 2;  // a frame with neighbours on both sides

// One frame's straight red, green, blue, alpha per pixel, rows top to bottom.
using Picture = std::vector<float>;

void RunFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram("ffmpeg", all);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// A fine 16-bit gradient behind a chequered square that moves 4 pixels a frame
// to the right; `peak` scales the square's bright cells (above 1 for floats).
Picture MovingSquare(int frame, float peak, bool with_alpha) {
  Picture picture(static_cast<size_t>(kWidth) * kHeight * 4);
  const int left = 16 + 4 * frame;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float* pixel = &picture[(static_cast<size_t>(y) * kWidth + x) * 4];
      pixel[0] = static_cast<float>(x * kHeight + y) / (kWidth * kHeight) * 0.8f;
      pixel[1] = 0.5f * y / kHeight + 0.3f * x / kWidth;
      pixel[2] = 0.25f + 0.001f * static_cast<float>((x * 7 + y * 13) % 97);
      pixel[3] = with_alpha ? 0.5f + 0.5f * x / kWidth : 1.0f;
      const bool inside = x >= left && x < left + 20 && y >= 20 && y < 44;
      if (!inside) continue;
      const bool bright = ((x - left) / 4 + (y - 20) / 4) % 2 == 0;
      for (int c = 0; c < 3; ++c) pixel[c] = bright ? peak * (0.7f + 0.1f * c) : 0.05f;
    }
  }
  return picture;
}

// A highlight of `value` (4 x 4 pixels) moving 6 pixels a frame on black.
Picture MovingHighlight(int frame, float value) {
  Picture picture(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
  for (int y = 30; y < 34; ++y) {
    for (int x = 20 + 6 * frame; x < 24 + 6 * frame; ++x) {
      float* pixel = &picture[(static_cast<size_t>(y) * kWidth + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = value;
    }
  }
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 1.0f;
  return picture;
}

// The raw bytes of a picture as ffmpeg's rawvideo `format`: rgb48le, rgba64le
// (rounded to 16 bits), gbrpf32le or gbrapf32le.
std::string RawOf(const Picture& picture, const std::string& format) {
  const size_t pixels = picture.size() / 4;
  const bool alpha = format == "rgba64le" || format == "gbrapf32le";
  std::string bytes;
  if (format == "rgb48le" || format == "rgba64le") {
    for (size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        const float clamped = std::fmin(std::fmax(picture[i * 4 + c], 0.0f), 1.0f);
        const uint16_t v = static_cast<uint16_t>(std::lround(clamped * 65535.0f));
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>(v >> 8));
      }
    }
    return bytes;
  }
  static constexpr int kChannelOfPlane[4] = {1, 2, 0, 3};  // G, B, R, A
  for (int plane = 0; plane < (alpha ? 4 : 3); ++plane) {
    for (size_t i = 0; i < pixels; ++i) {
      const float v = picture[i * 4 + kChannelOfPlane[plane]];
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  return bytes;
}

// Writes `pictures` through ffmpeg as `output` (a sequence pattern numbered
// from 0, or a video), from rawvideo `raw_format`, with `codec_options`.
void WriteShot(const std::string& folder, const std::vector<Picture>& pictures,
               const std::string& raw_format, const std::vector<std::string>& codec_options,
               const std::string& output) {
  const std::string raw = folder + "/shot.raw";
  {
    std::ofstream out(raw, std::ios::binary);
    for (const Picture& picture : pictures) out << RawOf(picture, raw_format);
  }
  std::vector<std::string> arguments{"-f", "rawvideo", "-pix_fmt", raw_format, "-s",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "-framerate", "25", "-i", raw};
  arguments.insert(arguments.end(), codec_options.begin(), codec_options.end());
  if (output.find('%') != std::string::npos) arguments.insert(arguments.end(), {"-start_number", "0"});
  arguments.push_back(output);
  RunFfmpeg(arguments);
}

// Every frame of `path` (a file or a pattern) decoded by ffmpeg as `format`.
std::string DecodedSamples(const std::string& path, const std::string& format) {
  const ProgramRun run = RunProgram(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", format, "-"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out;
}

// The pixel format `path` stores its frames in, as ffprobe names it.
std::string StoredPixelFormat(const std::string& path) {
  const ProgramRun run = RunProgram("ffprobe", {"-v", "error", "-select_streams", "v:0",
                                                "-show_entries", "stream=pix_fmt", "-of",
                                                "default=nokey=1:noprint_wrappers=1", path});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out.substr(0, run.out.find('\n'));
}

// Frame `frame` of a sequence pattern, numbered from 0.
std::string FrameFile(const std::string& pattern, int frame) {
  char name[256];
  std::snprintf(name, sizeof name, pattern.c_str(), frame);
  return name;
}

std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

ToolRun RunRefined(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--look", "refined", "--quiet", "-y"});
  return RunTool(arguments);
}

// A deep kind of file: how ffmpeg writes the shot, the names of input and
// output, and the samples compared.
struct DeepKind {
  const char* name;
  const char* raw_format;
  std::vector<std::string> codec_options;
  const char* input;
  const char* output;
  const char* compared_format;  // as ffmpeg decodes the files for comparison
  float peak;
  bool with_alpha;
};

std::vector<Picture> SquareShot(const DeepKind& kind) {
  std::vector<Picture> pictures;
  for (int f = 0; f < kFrames; ++f) pictures.push_back(MovingSquare(f, kind.peak, kind.with_alpha));
  return pictures;
}

const DeepKind kDeepKinds[] = {
    {"Png16", "rgb48le", {}, "in_%02d.png", "out_%02d.png", "rgb48le", 1.0f, false},
    {"Png16Alpha", "rgba64le", {}, "in_%02d.png", "out_%02d.png", "rgba64le", 1.0f, true},
    {"Tiff16", "rgb48le", {}, "in_%02d.tif", "out_%02d.tif", "rgb48le", 1.0f, false},
    {"Dpx16Alpha", "rgba64le", {}, "in_%02d.dpx", "out_%02d.dpx", "rgba64le", 1.0f, true},
    {"ExrFloat", "gbrpf32le", {"-c:v", "exr"}, "in_%02d.exr", "out_%02d.exr", "gbrpf32le", 4.0f,
     false},
    {"ExrHalfAlpha", "gbrapf32le", {"-c:v", "exr", "-format", "half"}, "in_%02d.exr",
     "out_%02d.exr", "gbrapf32le", 4.0f, true},
    {"Ffv1Sixteen", "rgb48le", {"-c:v", "ffv1", "-pix_fmt", "gbrp16le"}, "in.mkv", "out.mkv",
     "rgb48le", 1.0f, false},
};

std::string KindName(const ::testing::TestParamInfo<DeepKind>& info) { return info.param.name; }

class DeepKindTest : public ::testing::TestWithParam<DeepKind> {};

TEST_P(DeepKindTest, AmountZeroPassesEverySampleThrough) {
  ScratchFolder folder;
  const DeepKind& kind = GetParam();
  WriteShot(folder.path(), SquareShot(kind), kind.raw_format, kind.codec_options,
            folder / kind.input);
  const ToolRun run = RunRefined({"-a", "0", folder / kind.input, folder / kind.output});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string input = DecodedSamples(folder / kind.input, kind.compared_format);
  ASSERT_FALSE(input.empty());
  EXPECT_TRUE(input == DecodedSamples(folder / kind.output, kind.compared_format));
}

// The same bytes at one thread and at seven, and again when the motion is read
// back from the run's own --flow-out.
TEST_P(DeepKindTest, RenderIsTheSameBytesAtAnyThreadCountAndFromItsOwnFlow) {
  ScratchFolder folder;
  const DeepKind& kind = GetParam();
  WriteShot(folder.path(), SquareShot(kind), kind.raw_format, kind.codec_options,
            folder / kind.input);
  const std::string one = folder / (std::string("one_") + kind.output);
  const std::string seven = folder / (std::string("seven_") + kind.output);
  const std::string read = folder / (std::string("read_") + kind.output);
  ToolRun run = RunRefined({"--threads", "1", "--flow-out", folder / "flow_%02d.flo",
                            folder / kind.input, one});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  run = RunRefined({"--threads", "7", folder / kind.input, seven});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  run = RunRefined({"--motion-in", folder / "flow_%02d.flo", folder / kind.input, read});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // A sequence's files byte for byte; a video's frames (Matroska gives every
  // file a segment id of its own).
  const bool sequence = one.find('%') != std::string::npos;
  const auto frames = [&](const std::string& path) {
    std::vector<std::string> contents;
    if (!sequence) return std::vector<std::string>{DecodedSamples(path, kind.compared_format)};
    for (int f = 0; f < kFrames; ++f) contents.push_back(ReadFileBytes(FrameFile(path, f)));
    return contents;
  };
  const std::vector<std::string> expected = frames(one);
  ASSERT_EQ(expected.size(), sequence ? kFrames : 1u);
  for (size_t f = 0; f < expected.size(); ++f) ASSERT_FALSE(expected[f].empty()) << f;
  EXPECT_TRUE(expected == frames(seven));
  EXPECT_TRUE(expected == frames(read));
  // Blurred at all: the middle frame differs from the input.
  const auto middle = [&](const std::string& path) {
    return DecodedSamples(sequence ? FrameFile(path, kMiddle) : path, kind.compared_format);
  };
  EXPECT_NE(middle(one), middle(folder / kind.input));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeepKindTest, ::testing::ValuesIn(kDeepKinds), KindName);

// A 16-bit input, 16-bit PNG and 10-bit video, rendered to a deep kind (16-bit
// PNG and FFV1, 10-bit ProRes 4444): the output is stored at its depth and the
// pixels that differ from the input hold more red levels than 8 bits have.
struct LevelsCase {
  const char* name;
  std::vector<std::string> codec_options;
  const char* input;
  const char* output;
  const char* stored_format;
};

class DeepLevelsTest : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(DeepLevelsTest, BlurredPartKeepsMoreThan256Levels) {
  ScratchFolder folder;
  const LevelsCase& levels = GetParam();
  std::vector<Picture> pictures;
  for (int f = 0; f < kFrames; ++f) pictures.push_back(MovingSquare(f, 1.0f, false));
  WriteShot(folder.path(), pictures, "rgb48le", levels.codec_options, folder / levels.input);
  const ToolRun run = RunRefined({folder / levels.input, folder / levels.output});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Stored at 16 bits (the scaler that widens 8-bit samples for the count below
  // makes levels of its own).
  const bool sequence = std::string(levels.output).find('%') != std::string::npos;
  EXPECT_EQ(StoredPixelFormat(sequence ? FrameFile(folder / levels.output, 0)
                                       : folder / levels.output),
            levels.stored_format);
  const std::string in = DecodedSamples(folder / levels.input, "rgb48le");
  const std::string out = DecodedSamples(folder / levels.output, "rgb48le");
  ASSERT_EQ(in.size(), out.size());
  const size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 6;
  std::set<uint16_t> red_levels;
  for (size_t at = frame_bytes * kMiddle; at < frame_bytes * (kMiddle + 1); at += 6) {
    if (std::memcmp(&in[at], &out[at], 6) == 0) continue;  // not blurred
    uint16_t red;
    std::memcpy(&red, &out[at], sizeof red);
    red_levels.insert(red);
  }
  EXPECT_GT(red_levels.size(), 256u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DeepLevelsTest,
    ::testing::Values(LevelsCase{"Png16", {}, "in_%02d.png", "out_%02d.png", "rgb48be"},
                      LevelsCase{"Video10Bit", {"-c:v", "ffv1", "-pix_fmt", "yuv444p10le"},
                                 "in.mkv", "out.mkv", "gbrap16le"},
                      LevelsCase{"Video10BitToProRes",
                                 {"-c:v", "ffv1", "-pix_fmt", "yuv444p10le"}, "in.mkv",
                                 "out.mov", "yuva444p12le"}),  // as FFmpeg decodes ProRes 4444
    [](const ::testing::TestParamInfo<LevelsCase>& info) { return std::string(info.param.name); });

// Light summed over the middle frame, in linear terms: `decode_srgb` undoes the
// sRGB curve of display-encoded samples first.
double LinearLight(const std::vector<float>& samples, bool decode_srgb) {
  double sum = 0.0;
  for (float v : samples) {
    const double value = v;
    sum += !decode_srgb       ? value
           : value <= 0.04045 ? value / 12.92
                              : std::pow((value + 0.055) / 1.055, 2.4);
  }
  return sum;
}

std::vector<float> MiddleFrameFloats(const std::string& pattern) {
  return Floats(DecodedSamples(FrameFile(pattern, kMiddle), "gbrpf32le"));
}

std::vector<float> MiddleFrameOf16Bit(const std::string& pattern) {
  const std::string bytes = DecodedSamples(FrameFile(pattern, kMiddle), "rgb48le");
  std::vector<float> values(bytes.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t v;
    std::memcpy(&v, &bytes[2 * i], sizeof v);
    values[i] = v / 65535.0f;
  }
  return values;
}

// A highlight moving on black, blended in linear light: the streak holds the
// highlight's light (within 0.5 %), spread over more pixels, and no sample is
// clipped (float EXR keeps values above 1, linear as stored; an untagged 16-bit
// PNG is sRGB and is compared in linear terms).
struct HighlightCase {
  const char* name;
  const char* raw_format;
  std::vector<std::string> codec_options;
  const char* extension;
  float value;
  bool srgb;
};

class LinearHighlightTest : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(LinearHighlightTest, StreakKeepsTheHighlightsLight) {
  ScratchFolder folder;
  const HighlightCase& highlight = GetParam();
  std::vector<Picture> pictures;
  for (int f = 0; f < kFrames; ++f) pictures.push_back(MovingHighlight(f, highlight.value));
  const std::string input = folder / (std::string("in_%02d.") + highlight.extension);
  const std::string output = folder / (std::string("out_%02d.") + highlight.extension);
  WriteShot(folder.path(), pictures, highlight.raw_format, highlight.codec_options, input);
  const ToolRun run = RunRefined({"--linear", input, output});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const bool floats = std::string(highlight.extension) == "exr";
  const std::vector<float> before = floats ? MiddleFrameFloats(input) : MiddleFrameOf16Bit(input);
  const std::vector<float> after = floats ? MiddleFrameFloats(output) : MiddleFrameOf16Bit(output);
  ASSERT_EQ(before.size(), after.size());
  const double light = LinearLight(before, highlight.srgb);
  EXPECT_NEAR(LinearLight(after, highlight.srgb), light, 0.005 * light);
  size_t lit_before = 0;
  size_t lit_after = 0;
  float brightest = 0.0f;
  for (size_t i = 0; i < after.size(); ++i) {
    lit_before += before[i] > 0.0f;
    lit_after += after[i] > 0.0f;
    brightest = std::fmax(brightest, after[i]);
  }
  EXPECT_GT(lit_after, 2 * lit_before);  // a streak, not the highlight left in place
  EXPECT_LE(brightest, highlight.value);
  if (floats) {
    EXPECT_GT(brightest, 1.0f);  // nothing held at 1
  }
}

INSTANTIATE_TEST_SUITE_P(
    Highlights, LinearHighlightTest,
    ::testing::Values(HighlightCase{"ExrFifty", "gbrpf32le", {"-c:v", "exr"}, "exr", 50.0f, false},
                      HighlightCase{"Png16White", "rgb48le", {}, "png", 1.0f, true}),
    [](const ::testing::TestParamInfo<HighlightCase>& info) { return std::string(info.param.name); });

}  // namespace
