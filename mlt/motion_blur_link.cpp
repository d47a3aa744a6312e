#include "mlt/motion_blur_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "effect/blur_look.h"
#include "mlt/converted_frames.h"
#include "mlt/frame_image.h"
#include "mlt/host_image.h"
#include "mlt/link_properties.h"
#include "mlt/neighbour_blur.h"
#include "mlt/source_image.h"
#include "mlt/source_position.h"

namespace {

// What a frame of the link carries, in its unique properties: the source frame
// it shows (and the settings at its position, link_properties.h).
constexpr const char* kSourcePosition = "source_position";

// Every look measures a frame against the frames next to it at most
// (effect/blur_look.h): the link fetches those around each frame.
constexpr int64_t kNeighbourReach = 1;

// What the link keeps between frames: the blur and the source frames it
// converted last.
struct LinkState {
  NeighbourBlur blur;
  ConvertedFrames converted;
};

LinkState& StateOf(mlt_link link) { return *static_cast<LinkState*>(link->child); }

// The key under which a frame keeps source frame `index`.
struct SourceKey {
  explicit SourceKey(int64_t index) { std::snprintf(text, sizeof text, "source.%lld", static_cast<long long>(index)); }
  char text[32];
};

mlt_frame SourceFrame(mlt_properties unique, int64_t index) {
  return static_cast<mlt_frame>(mlt_properties_get_data(unique, SourceKey(index).text, nullptr));
}

// The source frames a link frame holds, in host pixels when the blur first asks
// for them (converted now, or kept from another link frame's conversion).
// While the blur works on the frame, the frame after it is decoded on a thread
// of its own, so that the next frame's decoding overlaps this frame's blur;
// where the look renders the frame without the one after and the frame is
// blurred (`ahead`: there is a blur for the conversion to overlap), that thread
// converts it too, on its own (the core's threads are the blur's), for the next
// link frame to find kept. A request for that frame waits for it.
class HeldSourceFrames final : public ClipFrames {
 public:
  HeldSourceFrames(mlt_properties unique, ConvertedFrames& converted, int64_t index, int width,
                   int height, bool ahead)
      : unique_(unique), converted_frames_(converted), width_(width), height_(height),
        next_index_(index + 1) {
    mlt_frame next = SourceFrame(unique, next_index_);
    if (next == nullptr) return;
    try {
      prefetch_ = std::thread([this, next, ahead] { Prefetch(next, ahead); });
    } catch (const std::system_error&) {
      // No thread to spare: the frame is decoded when it is needed.
    }
  }
  ~HeldSourceFrames() override { WaitForPrefetch(); }

  HeldSourceFrames(const HeldSourceFrames&) = delete;
  HeldSourceFrames& operator=(const HeldSourceFrames&) = delete;

  const HostImage* At(int64_t index) override {
    if (index == next_index_) WaitForPrefetch();
    for (const Held& held : held_)
      if (held.index == index) return held.image.get();
    mlt_frame frame = SourceFrame(unique_, index);
    if (frame == nullptr) return nullptr;
    SharedHostImage image;
    try {
      image = converted_frames_.Get(index, frame, width_, height_);
    } catch (const std::runtime_error&) {
      return nullptr;  // a frame that cannot be converted cannot be read
    }
    if (!image || image->width() != width_ || image->height() != height_) return nullptr;
    held_.push_back(Held{index, std::move(image)});
    return held_.back().image.get();
  }

 private:
  struct Held {
    int64_t index;
    SharedHostImage image;
  };

  void Prefetch(mlt_frame next, bool ahead) {
    if (!ahead) return DecodeSourceImage(next, width_, height_);
    try {
      converted_frames_.Get(next_index_, next, width_, height_, Conversion::kOnThisThread);
    } catch (const std::exception&) {
      // Converted again when it is needed, where the error shows.
    }
  }

  void WaitForPrefetch() {
    if (prefetch_.joinable()) prefetch_.join();
  }

  mlt_properties unique_;
  ConvertedFrames& converted_frames_;
  int width_, height_;
  int64_t next_index_;
  // At most the frame and its neighbours.
  std::vector<Held> held_;
  std::thread prefetch_;
};

// The source frame's own image as it came, for a frame that is not blurred.
int PassImageThrough(mlt_frame frame, mlt_frame source, uint8_t** image, mlt_image_format* format,
                     int* width, int* height, int writable) {
  const int error = mlt_frame_get_image(source, image, format, width, height, writable);
  if (error != 0) return error;
  const int size = mlt_image_format_size(*format, *width, *height, nullptr);
  uint8_t* bytes = static_cast<uint8_t*>(mlt_pool_alloc(size));
  if (bytes == nullptr) return 1;
  std::memcpy(bytes, *image, static_cast<size_t>(size));
  HandImageToFrame(frame, bytes, size, *format, *width, *height);
  *image = bytes;
  return 0;
}

int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int writable) {
  mlt_link link = static_cast<mlt_link>(mlt_frame_pop_service(frame));
  mlt_properties unique = mlt_frame_get_unique_properties(frame, MLT_LINK_SERVICE(link));
  if (unique == nullptr) return 1;
  const int64_t index = mlt_properties_get_int64(unique, kSourcePosition);
  mlt_frame source = SourceFrame(unique, index);
  if (source == nullptr) return 1;
  try {
    LinkState& state = StateOf(link);
    SharedHostImage input = state.converted.Get(index, source, *width, *height);
    if (!input) {
      mlt_log_warning(MLT_LINK_SERVICE(link), "frame %lld in no format the link takes: passed unblurred\n",
                      static_cast<long long>(index));
      return PassImageThrough(frame, source, image, format, width, height, writable);
    }
    const int source_width = input->width(), source_height = input->height();
    const LinkSettings settings = SettingsKeptIn(unique);
    HeldSourceFrames clip(unique, state.converted, index, source_width, source_height,
                          !TraitsOf(settings.look).waits_for_next && BlursAnything(settings));
    const SharedHostImage blurred = state.blur.Render(settings, index, std::move(input), clip);
    return SetHostImage(frame, *blurred, image, format, width, height);
  } catch (const std::exception& error) {
    mlt_log_error(MLT_LINK_SERVICE(link), "frame %lld passed unblurred: %s\n",
                  static_cast<long long>(index), error.what());
  }
  return PassImageThrough(frame, source, image, format, width, height, writable);
}

int GetAudio(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency,
             int* channels, int* samples) {
  mlt_link link = static_cast<mlt_link>(mlt_frame_pop_audio(frame));
  mlt_properties unique = mlt_frame_get_unique_properties(frame, MLT_LINK_SERVICE(link));
  if (unique == nullptr) return 1;
  mlt_frame source = SourceFrame(unique, mlt_properties_get_int64(unique, kSourcePosition));
  if (source == nullptr) return 1;
  return mlt_frame_get_audio(source, buffer, format, frequency, channels, samples);
}

// Source frame `index` from the service before the link, kept by the frame;
// false when it gives none.
bool FetchSourceFrame(mlt_link link, mlt_properties unique, int64_t index, int track) {
  mlt_frame source = nullptr;
  mlt_producer_seek(link->next, static_cast<mlt_position>(index));
  if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(link->next), &source, track) != 0 ||
      source == nullptr)
    return false;
  mlt_properties_set_data(unique, SourceKey(index).text, source, 0,
                          reinterpret_cast<mlt_destructor>(mlt_frame_close), nullptr);
  return true;
}

// What the frame takes over from the source frame it shows.
void TakeOverFrom(mlt_frame frame, mlt_frame source) {
  frame->convert_image = source->convert_image;
  frame->convert_audio = source->convert_audio;
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  mlt_properties from = MLT_FRAME_PROPERTIES(source);
  mlt_properties_pass_list(properties, from,
                           "audio_frequency, aspect_ratio, progressive, top_field_first, "
                           "colorspace, color_trc, full_range, test_image, test_audio");
  mlt_properties_pass(properties, from, "meta.");
  mlt_properties_set_data(properties, "_producer", mlt_frame_get_original_producer(source), 0,
                          nullptr, nullptr);
}

// The number of frames in the clip before the link. Under a chain the service
// before the link reports no end of its own: the chain's length (at the chain's
// rate; a frame count or a time, as editors save it) says where the clip ends.
int64_t SourceLength(mlt_link link) {
  const double chain_fps = mlt_producer_get_fps(MLT_LINK_PRODUCER(link));
  const double source_fps = mlt_producer_get_fps(link->next);
  mlt_properties chain = static_cast<mlt_properties>(
      mlt_properties_get_data(MLT_LINK_PROPERTIES(link), "chain", nullptr));
  if (chain != nullptr && mlt_properties_get(chain, "length") != nullptr)
    return SourceLengthOf(mlt_properties_get_position(chain, "length"), chain_fps, source_fps);
  return mlt_producer_get_length(link->next);
}

int GetFrame(mlt_link link, mlt_frame_ptr frame, int track) {
  mlt_producer producer = MLT_LINK_PRODUCER(link);
  mlt_properties properties = MLT_LINK_PROPERTIES(link);
  const mlt_position position = mlt_producer_position(producer);
  const int64_t index =
      SourcePositionOf(position, mlt_producer_get_fps(producer), mlt_producer_get_fps(link->next));
  const int64_t source_length = SourceLength(link);

  *frame = mlt_frame_init(MLT_LINK_SERVICE(link));
  mlt_frame_set_position(*frame, position);
  mlt_properties unique = mlt_frame_unique_properties(*frame, MLT_LINK_SERVICE(link));
  mlt_properties_set_int64(unique, kSourcePosition, index);
  const mlt_position in = mlt_producer_get_in(producer);
  KeepSettingsIn(unique, LinkSettingsAt(properties, MLT_LINK_SERVICE(link),
                                      static_cast<int>(position - in),
                                      static_cast<int>(mlt_producer_get_playtime(producer))));
  for (int64_t at = index - kNeighbourReach; at <= index + kNeighbourReach; ++at) {
    if (at < 0 || at >= source_length) continue;
    if (!FetchSourceFrame(link, unique, at, track) && at == index) break;
  }
  mlt_frame source = SourceFrame(unique, index);
  if (source == nullptr) {
    // MLT takes a frame from every producer: one with MLT's test card and
    // silence stands for the source frame that could not be had.
    mlt_log_error(MLT_LINK_SERVICE(link), "no source frame %lld\n", static_cast<long long>(index));
    mlt_properties_set_int(MLT_FRAME_PROPERTIES(*frame), "test_image", 1);
    mlt_properties_set_int(MLT_FRAME_PROPERTIES(*frame), "test_audio", 1);
    mlt_producer_prepare_next(producer);
    return 0;
  }
  TakeOverFrom(*frame, source);
  mlt_frame_push_service(*frame, link);
  mlt_frame_push_get_image(*frame, GetImage);
  mlt_frame_push_audio(*frame, link);
  mlt_frame_push_audio(*frame, reinterpret_cast<void*>(GetAudio));
  mlt_producer_prepare_next(producer);
  return 0;
}

// The link counts frames at the chain's rate, so that its positions, in and out
// and animation are the chain's; the source keeps its own rate.
void Configure(mlt_link link, mlt_profile chain_profile) {
  mlt_service_set_profile(MLT_LINK_SERVICE(link), chain_profile);
}

void Close(mlt_link link) {
  delete &StateOf(link);
  link->child = nullptr;
  link->close = nullptr;
  mlt_link_close(link);
  free(link);
}

}  // namespace

mlt_link MakeMotionBlurLink(mlt_profile) {
  std::unique_ptr<LinkState> state(new (std::nothrow) LinkState());
  if (!state) return nullptr;
  mlt_link link = mlt_link_init();
  if (link == nullptr) return nullptr;
  link->child = state.release();
  link->configure = Configure;
  link->get_frame = GetFrame;
  link->close = Close;
  SetDefaultLinkProperties(MLT_LINK_PROPERTIES(link));
  return link;
}
