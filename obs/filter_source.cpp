/*
 * Runs the motion blur as an OBS asynchronous video filter, through callbacks handed over in one
 * obs_source_info. Create makes the state that later calls get back as `data`, Update passes the
 * settings to its LiveBlur, and Destroy logs the totals and frees it. For a frame it can describe,
 * FilterVideo sets a deadline and calls BlurFrame, which copies the bytes into a pooled frame,
 * waits for the worker and copies back only a blurred result. The last frame seen decides whether
 * the next one continues the stream.
 */
#include "obs/filter_source.h"

#include <cinttypes>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "amount/amount_range.h"
#include "effect/blur_look.h"
#include "image/zo_error.h"
#include "obs/frame_budget.h"
#include "obs/frame_mapping.h"
#include "obs/live_blur.h"

namespace {

constexpr const char kFilterId[] = "tavrin_motion_blur";
constexpr const char kFilterName[] = "Tavrin Motion Blur";
// These keys tie GetDefaults, GetProperties and ReadSettings together, and OBS saves the settings
// under them: renaming one loses the stored value.
constexpr const char kAmountKey[] = "amount";
constexpr const char kHighQualityKey[] = "high_quality";
constexpr const char kLookKey[] = "look";
// Late frames are logged one by one up to this many, then every this many.
constexpr uint64_t kLoggedLateFrames = 10;

// The frame before, as far as telling a new stream from the next frame goes.
struct SeenFrame {
  bool seen = false;
  FrameLayout layout = FrameLayout::kBGRA;
  int width = 0, height = 0;
  uint64_t timestamp = 0;
};

// A frame that comes out kUnblurred adds to `frames` alone, so the other three need not sum to it.
struct FrameCounts {
  uint64_t frames = 0;
  uint64_t blurred = 0;
  uint64_t late = 0;  // not ready in time, or the worker still busy
  uint64_t failed = 0;
};

struct MotionBlurFilter {
  obs_source_t* source = nullptr;
  LiveBlur blur;
  SeenFrame last;
  FrameCounts counts;
  bool logged_format = false;
  // Frames for the worker, reused once it has let them go.
  std::vector<std::shared_ptr<PlanesFrame>> frames;
};

const char* FilterName(const MotionBlurFilter& filter) {
  const char* name = obs_source_get_name(filter.source);
  return name != nullptr ? name : kFilterName;
}

LiveSettings ReadSettings(obs_data_t* settings) {
  LiveSettings live;
  live.amount = obs_data_get_double(settings, kAmountKey);
  // An amount out of range becomes the default; it is not clamped to the nearer end.
  if (!IsAmountInRange(live.amount)) live.amount = kAmountDefault;
  live.high_quality = obs_data_get_bool(settings, kHighQualityKey);
  if (!ParseLook(obs_data_get_string(settings, kLookKey), &live.look)) live.look = BlurLook::kClassic;
  return live;
}

// A frame for the worker of the size: one it no longer holds, or a new one.
std::shared_ptr<PlanesFrame> FreeFrame(MotionBlurFilter& filter, int width, int height) {
  for (std::shared_ptr<PlanesFrame>& frame : filter.frames) {
    // A count of 1 means that the pool alone holds the frame. One the worker still has, after a
    // late outcome for instance, is skipped, so that its bytes are not overwritten.
    if (frame.use_count() == 1 && frame->pixels.width == width && frame->pixels.height == height)
      return frame;
  }
  std::shared_ptr<PlanesFrame> frame(new PlanesFrame(width, height));
  filter.frames.push_back(frame);
  // A fifth frame pushes out the oldest, which in time clears frames of a former size. Erasing
  // drops only the pool's reference: a frame still with the worker lives on.
  if (filter.frames.size() > 4) filter.frames.erase(filter.frames.begin());
  return frame;
}

// A repeated or earlier timestamp, as after a seek back, starts a new stream, as does a change of
// layout or size.
bool Follows(const SeenFrame& last, const FramePlanes& planes, uint64_t timestamp) {
  return last.seen && last.layout == planes.layout && last.width == planes.width &&
         last.height == planes.height && timestamp > last.timestamp;
}

void CountOutcome(MotionBlurFilter& filter, LiveOutcome outcome) {
  FrameCounts& counts = filter.counts;
  ++counts.frames;
  if (outcome == LiveOutcome::kBlurred) ++counts.blurred;
  if (outcome == LiveOutcome::kFailed) {
    ++counts.failed;
    blog(LOG_WARNING, "[%s] '%s': out of memory, frame passed through unblurred", kFilterId,
         FilterName(filter));
  }
  if (outcome != LiveOutcome::kLate && outcome != LiveOutcome::kBusy) return;
  ++counts.late;
  // Logs late frames 1 to 10, then 20, 30 and so on.
  if (counts.late <= kLoggedLateFrames || counts.late % kLoggedLateFrames == 0) {
    blog(LOG_WARNING,
         "[%s] '%s': frame not ready in time, passed through unblurred (%" PRIu64
         " of %" PRIu64 " frames so far)",
         kFilterId, FilterName(filter), counts.late, counts.frames);
  }
}

// The blur of one frame into the frame itself; on any failure the frame stays
// as it came.
void BlurFrame(MotionBlurFilter& filter, FramePlanes& planes, uint64_t timestamp,
               LiveBlur::Clock::time_point deadline) {
  const bool follows = Follows(filter.last, planes, timestamp);
  // Replaced only after the comparison: the other way round the frame would be checked against
  // itself and never follow.
  filter.last = SeenFrame{true, planes.layout, planes.width, planes.height, timestamp};
  LiveOutcome outcome = LiveOutcome::kFailed;
  try {
    // OBS's thread only copies the frame's bytes; the worker converts them.
    std::shared_ptr<PlanesFrame> frame = FreeFrame(filter, planes.width, planes.height);
    frame->planes.CopyFrom(planes);
    outcome = filter.blur.Process(frame, follows, deadline);
    // After kLate the worker may still be writing to this frame, so its planes are read only on
    // kBlurred.
    if (outcome == LiveOutcome::kBlurred) frame->planes.CopyInto(planes);
  } catch (const ZoErr&) {
    // The stream may have missed this frame, so the next one must not be taken as following it.
    filter.last.seen = false;
  } catch (const std::bad_alloc&) {
    filter.last.seen = false;
  }
  CountOutcome(filter, outcome);
}

obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
  // Taken before anything else, so that describing and copying the frame count against the budget
  // too.
  const LiveBlur::Clock::time_point entry = LiveBlur::Clock::now();
  MotionBlurFilter& filter = *static_cast<MotionBlurFilter*>(data);
  FramePlanes planes;
  if (frame == nullptr) return frame;
  if (!DescribeFrame(*frame, &planes) || !PlanesFit(planes)) {
    // One warning for the filter's lifetime, even if the format changes again later.
    if (!filter.logged_format) {
      blog(LOG_WARNING, "[%s] '%s': %s frames of %ux%u are passed through unblurred", kFilterId,
           FilterName(filter), FormatName(frame->format), frame->width, frame->height);
      filter.logged_format = true;
    }
    filter.last.seen = false;
    return frame;
  }
  obs_video_info video = {};
  const bool has_video = obs_get_video_info(&video);
  BlurFrame(filter, planes, frame->timestamp,
            entry + BlurBudget(has_video ? video.fps_num : 0, has_video ? video.fps_den : 0));
  return frame;
}

const char* GetName(void*) { return kFilterName; }

void Update(void* data, obs_data_t* settings) {
  static_cast<MotionBlurFilter*>(data)->blur.Configure(ReadSettings(settings));
}

// LiveBlur starts its thread while it is constructed, so a thread that cannot start throws here.
// The catch keeps that exception out of OBS's C code and reports it as null.
void* Create(obs_data_t* settings, obs_source_t* source) {
  try {
    MotionBlurFilter* filter = new MotionBlurFilter();
    filter->source = source;
    Update(filter, settings);
    return filter;
  } catch (const std::exception&) {
    blog(LOG_ERROR, "[%s] could not start its worker", kFilterId);
    return nullptr;
  }
}

void Destroy(void* data) {
  MotionBlurFilter* filter = static_cast<MotionBlurFilter*>(data);
  const FrameCounts& counts = filter->counts;
  // Logged before the delete, which frees the counts.
  blog(LOG_INFO,
       "[%s] '%s': %" PRIu64 " frames, %" PRIu64 " blurred, %" PRIu64
       " passed through unblurred for not being ready in time, %" PRIu64 " for lack of memory",
       kFilterId, FilterName(*filter), counts.frames, counts.blurred, counts.late, counts.failed);
  delete filter;
}

void GetDefaults(obs_data_t* settings) {
  obs_data_set_default_double(settings, kAmountKey, kAmountDefault);
  obs_data_set_default_bool(settings, kHighQualityKey, false);
  obs_data_set_default_string(settings, kLookKey, LookName(AllLooks().front().look));
}

obs_properties_t* GetProperties(void*) {
  obs_properties_t* properties = obs_properties_create();
  obs_properties_add_float_slider(properties, kAmountKey, "Amount of Blur", kAmountMin,
                                  kAmountMax, 0.01);
  obs_property_t* quality = obs_properties_add_bool(properties, kHighQualityKey, "High Quality");
  obs_property_set_long_description(
      quality, "A finer flow (the frame halved, not quartered): about four times the work");
  obs_property_t* look = obs_properties_add_list(properties, kLookKey, "Look", OBS_COMBO_TYPE_LIST,
                                                 OBS_COMBO_FORMAT_STRING);
  for (const LookTraits& traits : AllLooks()) {
    // Only the label mentions the delay; the stored value is the bare name, which ReadSettings
    // gives to ParseLook.
    const std::string label = std::string(traits.name) +
                              (traits.waits_for_next ? " (one frame of delay)" : " (live)");
    obs_property_list_add_string(look, label.c_str(), traits.name);
  }
  return properties;
}

}  // namespace

obs_source_info MotionBlurFilterInfo() {
  obs_source_info info = {};
  info.id = kFilterId;
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
  info.get_name = GetName;
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  info.get_defaults = GetDefaults;
  info.get_properties = GetProperties;
  info.filter_video = FilterVideo;
  return info;
}
