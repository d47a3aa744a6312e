// The blur of the MLT link: source frames blurred through the core's motion
// stream, with the neighbours each look needs read from the clip on demand.
// MLT asks for frames in any order and from several threads at once: one blur
// serves them one at a time; frames that come in order go on with the stream,
// any other frame starts it afresh from its own neighbours, so every frame is
// blurred as tavrin-blur blurs it in the whole clip. The last frame blurred is
// kept: an editor that shows a paused frame again gets it without new work.
// The images are shared, not copied: the frame kept is the one handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "effect/blur_look.h"
#include "mlt/host_image.h"

class MotionStream;

struct LinkSettings {
  BlurLook look = AllLooks().front().look;
  double amount = 1.0;  // "Amount of Blur", in its range (amount/amount_range.h)
  bool high_quality = true;

  bool operator==(const LinkSettings& other) const {
    return look == other.look && amount == other.amount && high_quality == other.high_quality;
  }
};

// The frames of the clip around the frame being blurred.
class ClipFrames {
 public:
  virtual ~ClipFrames() = default;
  // Source frame `index` in host pixels; null where the clip has no such frame
  // or it cannot be read.
  virtual const HostImage* At(int64_t index) = 0;
};

class NeighbourBlur {
 public:
  NeighbourBlur();
  ~NeighbourBlur();

  NeighbourBlur(const NeighbourBlur&) = delete;
  NeighbourBlur& operator=(const NeighbourBlur&) = delete;

  // Source frame `index` (`input`) blurred with `settings`, its neighbours read
  // from `clip`. A frame that cannot be blurred (too small, out of memory) comes
  // back as it is (the same image). A frame asked for again with the same
  // settings is the kept one when its pixels are the same too: index and
  // settings are compared first, the pixels only when those match.
  SharedHostImage Render(const LinkSettings& settings, int64_t index, HostImage input,
                         ClipFrames& clip);
  // The same for an image shared with whoever made it (not copied; never changed).
  SharedHostImage Render(const LinkSettings& settings, int64_t index, SharedHostImage input,
                         ClipFrames& clip);

 private:
  struct Rendered {
    LinkSettings settings;
    int64_t index = 0;
    SharedHostImage input;
    SharedHostImage output;
  };

  SharedHostImage RenderThroughStream(const LinkSettings& settings, int64_t index,
                                      const SharedHostImage& input, ClipFrames& clip);
  void UseStreamFor(const LinkSettings& settings, float amount);
  void TakeFramesUpTo(int64_t index, const HostImage& input, ClipFrames& clip);

  std::mutex mutex_;
  std::unique_ptr<MotionStream> stream_;
  LinkSettings stream_settings_;
  // The stream has ended (the clip had no frame after the last one taken): a
  // frame after it starts afresh from its own neighbour.
  bool stream_ended_ = false;
  std::optional<Rendered> last_;
};

// "Amount of Blur" held to its range; not a number is the least amount.
double AmountInRange(double amount);

// The amount the core blurs with for `settings` (held to the range, in the
// effect's 16.16 steps).
float BlurAmountOf(const LinkSettings& settings);

// Whether frames blurred with `settings` change at all (an amount of 0 passes
// them through).
bool BlursAnything(const LinkSettings& settings);
