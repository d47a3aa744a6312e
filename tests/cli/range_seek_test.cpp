// A range of a video seeks to a key frame before it instead of decoding every
// frame from the start, and gives the frames of a whole render all the same: for
// clips with B-frames, with open groups of pictures and with an edit list, each
// made here with the ffmpeg program. Where the frames after a key frame do not
// follow on as they do from the start (a gap in the timestamps), the reader
// decodes from the start and says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/media/video_reader.h"
#include "tests/cli/cli_test_support.h"

namespace {

constexpr int kClipFrames = 120;
constexpr int kKeyInterval = 12;

void RunFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram("ffmpeg", all);
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// 120 frames of moving test pattern as H.264 with B-frames and a key frame every
// 12 frames; `x264_params` adds encoder settings, `audio` an input and its
// output options.
void MakeH264Clip(const std::string& path, const std::string& x264_params,
                  const std::vector<std::string>& audio = {}) {
  std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25"};
  if (!audio.empty()) {
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", audio[0]});
    arguments.insert(arguments.end(), audio.begin() + 1, audio.end());
  }
  arguments.insert(arguments.end(), {"-frames:v", std::to_string(kClipFrames), "-c:v", "libx264",
                                     "-bf", "3", "-g", std::to_string(kKeyInterval),
                                     "-pix_fmt", "yuv420p"});
  if (!x264_params.empty()) {
    arguments.push_back("-x264-params");
    arguments.push_back(x264_params);
  }
  arguments.push_back(path);
  RunFfmpeg(arguments);
}

struct ClipCase {
  const char* name;
  // Makes the clip in `folder`, returns its path.
  std::string (*make)(const ScratchFolder& folder);
};

std::string BFramesClip(const ScratchFolder& folder) {
  MakeH264Clip(folder / "bframes.mp4", "");
  return folder / "bframes.mp4";
}

std::string OpenGopClip(const ScratchFolder& folder) {
  MakeH264Clip(folder / "open-gop.mkv", "open-gop=1");
  return folder / "open-gop.mkv";
}

// Cut by copying packets from a time that is no key frame: the .mp4 keeps the
// packets from the key frame before and an edit list that hides the first ones.
std::string EditListClip(const ScratchFolder& folder) {
  MakeH264Clip(folder / "source.mp4", "");
  RunFfmpeg({"-ss", "1.3", "-i", folder / "source.mp4", "-c", "copy", folder / "edit-list.mp4"});
  return folder / "edit-list.mp4";
}

// With AAC audio, so the seek also has the audio of the range's start to find.
std::string WithAudioClip(const ScratchFolder& folder) {
  MakeH264Clip(folder / "audio.mp4", "",
               {"sine=frequency=300:sample_rate=48000", "-c:a", "aac", "-shortest"});
  return folder / "audio.mp4";
}

const ClipCase kClips[] = {
    {"b-frames", BFramesClip},
    {"open-gop", OpenGopClip},
    {"edit-list", EditListClip},
    {"with-audio", WithAudioClip},
};

std::vector<HostFrame> ReadFrom(const std::string& path, int64_t skip, std::string* note) {
  VideoReader reader(path, ReaderOptions{FrameRate{}, skip, 1});
  std::vector<HostFrame> frames;
  for (;;) {
    HostFrame frame(reader.info().width, reader.info().height);
    if (!reader.ReadFrame(&frame)) break;
    frames.push_back(std::move(frame));
  }
  if (note != nullptr) *note = reader.seek_note();
  return frames;
}

std::vector<HostFrame> Tail(const std::vector<HostFrame>& frames, size_t from, size_t count) {
  const size_t end = std::min(frames.size(), from + count);
  return std::vector<HostFrame>(frames.begin() + static_cast<long>(std::min(from, end)),
                                frames.begin() + static_cast<long>(end));
}

TEST(RangeSeekTest, AReaderThatSeeksDeliversTheFramesOfOneFromTheStart) {
  for (const ClipCase& clip : kClips) {
    SCOPED_TRACE(clip.name);
    ScratchFolder folder;
    const std::string path = clip.make(folder);
    const std::vector<HostFrame> whole = ReadFrom(path, 0, nullptr);
    ASSERT_GT(whole.size(), 70u);
    // On a key frame, just after one, just before one, and the last frame.
    for (const int64_t skip : {int64_t{24}, int64_t{37}, int64_t{59},
                               static_cast<int64_t>(whole.size()) - 1}) {
      SCOPED_TRACE("from frame " + std::to_string(skip));
      std::string note;
      const std::vector<HostFrame> sought = ReadFrom(path, skip, &note);
      EXPECT_EQ(note, "");
      ASSERT_EQ(sought.size(), whole.size() - static_cast<size_t>(skip));
      EXPECT_EQ(CompareClips(Tail(whole, static_cast<size_t>(skip), sought.size()), sought), "");
    }
  }
}

TEST(RangeSeekTest, ARangeLateInTheClipHasTheBytesOfAWholeRender) {
  for (const ClipCase& clip : kClips) {
    SCOPED_TRACE(clip.name);
    ScratchFolder folder;
    const std::string path = clip.make(folder);
    const ToolRun whole = RunTool({"--quiet", "-a", "2", path, folder / "whole.mkv"});
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    const ToolRun range =
        RunTool({"-a", "2", "--start", "61", "--count", "9", path, folder / "range.mkv"});
    ASSERT_EQ(range.exit_status, 0) << range.err;
    EXPECT_EQ(range.err.find("cannot seek"), std::string::npos) << range.err;
    EXPECT_EQ(CompareClips(Tail(ReadAllFrames(folder / "whole.mkv"), 61, 9),
                           ReadAllFrames(folder / "range.mkv")),
              "");
  }
}

TEST(RangeSeekTest, AGapAfterTheKeyFrameMeansDecodingFromTheStartWithANote) {
  ScratchFolder folder;
  // Five frame periods missing from frame 55 on: the frames after the key frame
  // at 48 do not take the places after one another.
  RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "90", "-vf",
             "setpts='(N+5*gte(N,55))/(25*TB)'", "-fps_mode", "vfr", "-c:v", "libx264", "-g",
             std::to_string(kKeyInterval), "-pix_fmt", "yuv420p", folder / "gap.mkv"});
  const std::vector<HostFrame> whole = ReadFrom(folder / "gap.mkv", 0, nullptr);
  std::string note;
  const std::vector<HostFrame> sought = ReadFrom(folder / "gap.mkv", 59, &note);
  EXPECT_NE(note.find("decoded from the start"), std::string::npos) << note;
  ASSERT_EQ(sought.size(), whole.size() - 59);
  EXPECT_EQ(CompareClips(Tail(whole, 59, sought.size()), sought), "");

  const ToolRun range =
      RunTool({"--start", "61", "--count", "3", folder / "gap.mkv", folder / "range.mkv"});
  ASSERT_EQ(range.exit_status, 0) << range.err;
  EXPECT_NE(range.err.find("tavrin-blur: note: cannot seek in "), std::string::npos) << range.err;
}

}  // namespace
