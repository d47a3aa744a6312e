#include "mlt/motion_blur_file_filter.h"

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "mlt/frame_image.h"
#include "mlt/host_image.h"
#include "mlt/link_properties.h"
#include "mlt/neighbour_blur.h"
#include "mlt/private_clip.h"
#include "mlt/source_position.h"

namespace {

// The clip's frame a filter frame is, in its unique properties: its position
// in the producer that made it (a cut of the clip counts from its own in
// point, a playlist or tractor renumbers the frame later).
constexpr const char* kClipPosition = "clip_position";

// What one filter keeps: the blur, and the producer of its own for the clip it
// is on, made when a frame of that clip first comes. MLT's threads render
// frames at once: one at a time blurs and reads the file.
struct FilterState {
  std::mutex mutex;
  NeighbourBlur blur;
  std::unique_ptr<PrivateClip> clip;
};

FilterState& StateOf(mlt_filter filter) { return *static_cast<FilterState*>(filter->child); }

// The producer of the filter's own that reads what `original` reads; null
// when MLT can make none.
PrivateClip* ClipFor(FilterState& state, mlt_producer original, mlt_profile profile) {
  if (original == nullptr) return nullptr;
  if (!state.clip || !state.clip->Reads(original))
    state.clip.reset(new PrivateClip(original, profile));
  return state.clip->Opened() ? state.clip.get() : nullptr;
}

// `input` (the frame of chain or project position `position`) blurred against
// its neighbours in the file; false where the file cannot be read.
bool BlurAgainstFile(mlt_filter filter, mlt_frame frame, int64_t position, HostImage input,
                     SharedHostImage* blurred) {
  FilterState& state = StateOf(filter);
  mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
  std::lock_guard<std::mutex> hold(state.mutex);
  PrivateClip* clip = ClipFor(state, FileProducerOf(mlt_frame_get_original_producer(frame)), profile);
  if (clip == nullptr) return false;
  const int64_t index = SourcePositionOf(position, mlt_profile_fps(profile), clip->fps());
  PrivateClipFrames neighbours(*clip, input.width(), input.height());
  mlt_properties unique = mlt_frame_get_unique_properties(frame, MLT_FILTER_SERVICE(filter));
  *blurred = state.blur.Render(SettingsKeptIn(unique), index, std::move(input), neighbours);
  return true;
}

int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int writable) {
  mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
  mlt_properties unique = mlt_frame_get_unique_properties(frame, MLT_FILTER_SERVICE(filter));
  *format = mlt_image_rgba;
  const int error = mlt_frame_get_image(frame, image, format, width, height, writable);
  if (error != 0 || unique == nullptr) return error;
  const int64_t position = mlt_properties_get_int64(unique, kClipPosition);
  if (*image == nullptr || *format != mlt_image_rgba || *width <= 0 || *height <= 0) {
    mlt_log_warning(MLT_FILTER_SERVICE(filter), "frame %lld not in RGBA: passed unblurred\n",
                    static_cast<long long>(position));
    return 0;
  }
  try {
    SharedHostImage blurred;
    if (BlurAgainstFile(filter, frame, position, HostImage::FromRgba(*image, *width, *height),
                        &blurred))
      return SetRgbaImage(frame, *blurred, image, format, width, height);
    mlt_log_warning(MLT_FILTER_SERVICE(filter), "frame %lld passed unblurred: the clip's file "
                    "cannot be read\n", static_cast<long long>(position));
  } catch (const std::exception& caught) {
    mlt_log_error(MLT_FILTER_SERVICE(filter), "frame %lld passed unblurred: %s\n",
                  static_cast<long long>(position), caught.what());
  }
  return 0;
}

mlt_frame Process(mlt_filter filter, mlt_frame frame) {
  mlt_properties unique = mlt_frame_unique_properties(frame, MLT_FILTER_SERVICE(filter));
  mlt_properties_set_int64(unique, kClipPosition, mlt_frame_original_position(frame));
  KeepSettingsIn(unique, LinkSettingsAt(MLT_FILTER_PROPERTIES(filter), MLT_FILTER_SERVICE(filter),
                                        mlt_filter_get_position(filter, frame),
                                        mlt_filter_get_length2(filter, frame)));
  mlt_frame_push_service(frame, filter);
  mlt_frame_push_get_image(frame, GetImage);
  return frame;
}

// Called by mlt_filter_close, which frees the filter itself afterwards.
void Close(mlt_filter filter) {
  delete &StateOf(filter);
  filter->child = nullptr;
  filter->close = nullptr;
  filter->parent.close = nullptr;
  mlt_service_close(&filter->parent);
}

}  // namespace

mlt_filter MakeMotionBlurFileFilter(mlt_profile) {
  std::unique_ptr<FilterState> state(new (std::nothrow) FilterState());
  if (!state) return nullptr;
  mlt_filter filter = mlt_filter_new();
  if (filter == nullptr) return nullptr;
  filter->child = state.release();
  filter->process = Process;
  filter->close = Close;
  SetDefaultLinkProperties(MLT_FILTER_PROPERTIES(filter));
  return filter;
}
