// The element in a pipeline of this process that seeks: after a flushing seek
// the element starts afresh, and the frames from the seek on equal tavrin-blur's
// render of the same frames as a clip of their own.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/frei0r/filtered_clip.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 12, kSeekTo = 6;
// The source sets no number of buffers and so does not end by itself: a test stops pulling after
// enough frames or gives the seek an end.
const std::string kSource =
    "videotestsrc pattern=ball ! video/x-raw,format=RGBA,width=64,height=48,framerate=25/1";

// Copies the pixels, so the frame stays good after the caller releases the sample. The sample must
// be packed RGBA, four bytes a pixel in plane 0.
HostFrame FrameOf(GstSample* sample) {
  GstVideoInfo info;
  gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
  GstVideoFrame mapped;
  HostFrame frame(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  if (!gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    ADD_FAILURE() << "a sample does not map";
    return frame;
  }
  for (int y = 0; y < frame.height(); ++y) {
    // Rows are found by the plane's stride, which may be larger than width * 4.
    const uint8_t* row = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)) +
                         y * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
    for (int x = 0; x < frame.width(); ++x) {
      // Alpha moves from last to first: the RGBA bytes 10, 20, 30, 255 become {255, 10, 20, 30}.
      frame.at(x, y) = PF_Pixel{row[4 * x + 3], row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    }
  }
  gst_video_frame_unmap(&mapped);
  return frame;
}

// Owns a pipeline built from a launch description, whose appsink must be named "sink". Play()
// comes first: the pulls, the latency queries and the seek work on a pipeline that has reached the
// playing state.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description) {
    GError* error = nullptr;
    // An error may come together with a pipeline that was only partly built, so the error is
    // checked by itself and freed here.
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    // The lookup returns a reference of its own, which the destructor gives back.
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
  }
  ~Pipeline() {
    // An element must be in the NULL state before its last reference goes; this also stops the
    // streaming threads that still use the sink.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_ != nullptr) gst_object_unref(sink_);
    gst_object_unref(pipeline_);
  }
  bool Play() {
    // The state change usually goes on in the background until the sink has its first frame, so
    // the second call waits up to 10 seconds for it. A change still unfinished by then counts as
    // failure.
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
           gst_element_get_state(pipeline_, nullptr, nullptr, 10 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
  }
  // The next frame, or false at the end of the stream.
  bool Pull(HostFrame* frame, GstClockTime* time = nullptr) {
    // Null comes at the end of the stream and also when no frame arrives within 10 seconds, so a
    // stalled pipeline ends a pull loop instead of hanging the test.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 10 * GST_SECOND);
    if (sample == nullptr) return false;
    *frame = FrameOf(sample);
    // The buffer belongs to the sample, so its time is read before the sample is released.
    if (time != nullptr) *time = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return true;
  }
  // The least latency at the element's pad `pad_name` ("sink": its upstream's).
  bool QueryLatency(const char* pad_name, GstClockTime* min_latency) {
    // The description must name the element "blur" for this lookup to find it.
    GstElement* blur = gst_bin_get_by_name(GST_BIN(pipeline_), "blur");
    GstPad* pad = gst_element_get_static_pad(blur, pad_name);
    GstQuery* query = gst_query_new_latency();
    // For the sink pad the question goes to its peer, the source pad upstream, so the answer
    // leaves this element's own latency out.
    const bool answered = std::string(pad_name) == "sink" ? gst_pad_peer_query(pad, query)
                                                          : gst_pad_query(pad, query);
    if (answered) gst_query_parse_latency(query, nullptr, min_latency, nullptr);
    gst_query_unref(query);
    gst_object_unref(pad);
    gst_object_unref(blur);
    return answered;
  }
  // Plays frames `first` up to but not including `end`, at 40 ms each: 6 and 12 give 240 ms to 480
  // ms, so frame 11 at 440 ms is the last. The flush throws away what is already queued in the
  // pipeline.
  bool SeekToFrame(int first, int end) {
    const gint64 frame = GST_SECOND / 25;
    return gst_element_seek(pipeline_, 1.0, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            GST_SEEK_TYPE_SET, first * frame, GST_SEEK_TYPE_SET, end * frame);
  }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

struct SeekCase {
  std::string look;
  bool first_unblurred;  // a look that holds no frame
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.look; }

// GStreamer in this process, finding the plug-in built here through a registry
// of its own.
void StartGstreamer() {
  // Static, so that the folder outlives every pipeline and is shared when a second test calls this
  // again. The variables must be set before the first gst_init, which reads them while loading the
  // registry; later calls of gst_init do nothing.
  static ScratchFolder registry;
  setenv("GST_PLUGIN_PATH", TAVRIN_GST_PLUGIN_DIR, 1);
  setenv("GST_REGISTRY", (registry / "registry.bin").c_str(), 1);
  gst_init(nullptr, nullptr);
}

class ElementSeek : public testing::TestWithParam<SeekCase> {
 protected:
  static void SetUpTestSuite() { StartGstreamer(); }
  ScratchFolder folder_;
};

// What an editor shows for the element's amount (Pitivi labels a property with
// its nick): "Amount of Blur", 0 to 10, 1 by default, as in the other hosts.
TEST(ElementProperties, AmountReadsAsTheOtherHostsShowIt) {
  // This test is outside the ElementSeek fixture and may run alone, so it starts GStreamer itself.
  StartGstreamer();
  GstElement* element = gst_element_factory_make("tavrinmotionblur", nullptr);
  ASSERT_NE(element, nullptr);
  GParamSpec* amount = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_STREQ(g_param_spec_get_nick(amount), "Amount of Blur");
  const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(amount);
  EXPECT_EQ(range->minimum, 0.0);
  EXPECT_EQ(range->maximum, 10.0);
  EXPECT_EQ(range->default_value, 1.0);
  // Without this flag a host could not animate the amount over time through a control binding.
  EXPECT_TRUE(amount->flags & GST_PARAM_CONTROLLABLE);
  gst_object_unref(element);
}

// The expected clip is made from frames 6 to 11 alone, so its first frame knows no earlier one. If
// the element kept anything from before the seek, its first frames would differ from that.
TEST_P(ElementSeek, FramesAfterAFlushingSeekEqualTavrinBlurFromThere) {
  const SeekCase& c = GetParam();
  std::vector<HostFrame> source;
  {
    // sync=false hands frames out as fast as they are made instead of at the clock's pace. The
    // block ends this pipeline before the blurred one starts.
    Pipeline plain(kSource + " ! appsink name=sink sync=false");
    ASSERT_TRUE(plain.Play());
    HostFrame frame;
    while (static_cast<int>(source.size()) < kFrames && plain.Pull(&frame)) source.push_back(frame);
  }
  ASSERT_EQ(source.size(), static_cast<size_t>(kFrames));
  const std::vector<HostFrame> after_seek(source.begin() + kSeekTo, source.end());
  WritePngSequence(after_seek, folder_ / "in%04d.png", 1);
  const ToolRun tool = RunTool({"--quiet", "--look", c.look, folder_ / "in%04d.png",
                                folder_ / "tool%04d.png"});
  ASSERT_EQ(tool.exit_status, 0) << tool.err;
  const std::vector<HostFrame> rendered = ReadAllFrames(folder_ / "tool%04d.png");
  const std::vector<HostFrame> expected =
      c.first_unblurred ? FilteredFromTheSecond(after_seek, rendered) : rendered;

  // max-buffers=1 makes a full sink hold up the stream, so the element cannot run far ahead of the
  // three pulls before the seek.
  Pipeline blurred(kSource + " ! tavrinmotionblur look=" + c.look +
                   " ! appsink name=sink sync=false max-buffers=1");
  ASSERT_TRUE(blurred.Play());
  HostFrame frame;
  // Gives the element frames from before the seek, which it then has to forget.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(blurred.Pull(&frame));
  ASSERT_TRUE(blurred.SeekToFrame(kSeekTo, kFrames));
  std::vector<HostFrame> shown;
  GstClockTime time = 0, first_time = GST_CLOCK_TIME_NONE;
  // Ends when the stream reaches the end that the seek set.
  while (blurred.Pull(&frame, &time)) {
    if (shown.empty()) first_time = time;
    shown.push_back(frame);
  }
  // The first frame must carry the time of frame 6, 240 ms, so a held frame may not shift the
  // times.
  EXPECT_EQ(first_time, static_cast<GstClockTime>(kSeekTo * GST_SECOND / 25));
  EXPECT_EQ(CompareClips(expected, shown), "");
}

// The latency the element adds to its upstream's: the frames the look holds, at
// 25 frames per second.
TEST_P(ElementSeek, LatencyIsTheFramesTheLookHolds) {
  const SeekCase& c = GetParam();
  Pipeline pipeline(kSource + " ! tavrinmotionblur name=blur look=" + c.look +
                    " ! appsink name=sink sync=false");
  ASSERT_TRUE(pipeline.Play());
  GstClockTime upstream = 0, with_element = 0;
  ASSERT_TRUE(pipeline.QueryLatency("sink", &upstream));
  ASSERT_TRUE(pipeline.QueryLatency("src", &with_element));
  // Subtracting the upstream's share leaves the element's own: 0 for classic, one frame or 40 ms
  // for refined.
  EXPECT_EQ(with_element - upstream, c.first_unblurred ? 0 : GST_SECOND / 25);
}

// The look also becomes the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Looks, ElementSeek,
                         testing::Values(SeekCase{"classic", true}, SeekCase{"refined", false}),
                         [](const testing::TestParamInfo<SeekCase>& info) { return info.param.look; });

}  // namespace
