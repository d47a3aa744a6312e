// The filter's blur, live: each frame OBS hands the filter is blurred on a
// worker thread of its own while OBS's thread waits for it only until a
// deadline. A frame not ready by then is passed through unblurred (the worker
// finishes its step of the stream, so the next frame still follows it, but
// leaves out the blur and the conversion back once the deadline has passed:
// nobody would see them). A frame that arrives while
// the worker is still on such a late one waits for it and is blurred next, in
// turn, against its own deadline: the stream goes on unbroken and no frame is
// shown later than its own deadline, so the classic look stays live. A frame
// whose deadline has passed before the worker comes to it is only measured
// against (the stream starts afresh from it, as from a first frame), not
// blurred: the worker catches up at once. Only a
// frame that comes while one frame is under way and another already waits is
// passed through without being taken, and the stream starts afresh after it.
//
// A frame may come in OBS's own layout (a PlanesFrame): the worker then does
// the conversions too, to host pixels before the blur and back after it, with
// the core's worker threads, so that OBS's thread only copies the frame's bytes
// in and, when they are ready in time, out.
//
// The frames go through a MotionStream (effect/motion_stream.h) in the look
// chosen. A stream starts with its first frame as a neighbour, passed through:
// the classic look then blurs every later frame against the one before, with no
// delay; the refined look, which waits for the frame after, shows the frame
// before the one given, blurred (one frame of delay).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "amount/amount_range.h"
#include "effect/blur_look.h"
#include "image/zo_image.h"
#include "obs/planes_copy.h"

class MotionStream;

struct LiveSettings {
  BlurLook look = BlurLook::kClassic;
  double amount = kAmountDefault;
  bool high_quality = false;
};

bool operator==(const LiveSettings& a, const LiveSettings& b);

enum class LiveOutcome {
  kBlurred,    // Output() holds the frame the look shows now
  kUnblurred,  // nothing to show blurred: a stream's first frames, an amount of 0,
               // a frame too small for a flow
  kLate,       // not ready by the deadline: passed through
  kBusy,       // the worker was still on a late frame with another waiting:
               // passed through, not taken
  kFailed,     // out of memory: passed through, the stream starts afresh
};

// A frame in one of OBS's layouts for the worker to convert: `planes` into
// `pixels` before the blur and, when it comes out blurred, the blurred frame
// back into `planes`. Held by the worker while it is on it (and, in the
// refined look, until its turn to be rendered).
struct PlanesFrame {
  PlanesFrame(int width, int height) : pixels(width, height, 4, ZoUInt8, 0) {}

  PlanesCopy planes;  // of pixels' size
  ZoImage pixels;
};

class LiveBlur {
 public:
  using Clock = std::chrono::steady_clock;

  LiveBlur();
  // Waits for the frame under way, if any (a frame waiting is let go).
  ~LiveBlur();

  LiveBlur(const LiveBlur&) = delete;
  LiveBlur& operator=(const LiveBlur&) = delete;

  // The settings from the next frame on (from any thread); a new look or amount
  // starts afresh.
  void Configure(const LiveSettings& settings);

  // Blurs `frame` (host pixels, 4 channels, 8 bits), which `follows` the frame
  // given last (false: a gap, a seek, another size), waiting for the result
  // until `deadline`. Called from one thread at a time.
  LiveOutcome Process(std::shared_ptr<const ZoImage> frame, bool follows,
                      Clock::time_point deadline);

  // The same for a frame in OBS's layout: on kBlurred, `frame`'s planes hold
  // the frame the look shows now (and Output() its host pixels). The caller
  // lets the frame alone until the worker does (use_count() back to 1).
  LiveOutcome Process(std::shared_ptr<PlanesFrame> frame, bool follows,
                      Clock::time_point deadline);

  // The blurred frame of the last Process that returned kBlurred, valid until
  // the next Process.
  const ZoImage& Output() const { return *output_; }

 private:
  struct Job {
    int64_t index = 0;
    bool follows = false;
    std::shared_ptr<const ZoImage> frame;
    std::shared_ptr<PlanesFrame> planes;  // or this, to convert first
    bool opaque = false;  // every pixel of `frame` is of alpha 255
    LiveSettings settings;
    Clock::time_point deadline;
    bool stale = false;  // its deadline had passed when the worker came to it
  };
  struct HeldFrame {
    int64_t index;
    std::shared_ptr<const ZoImage> pixels;
  };

  LiveOutcome Submit(Job job, Clock::time_point deadline);
  void Work();
  LiveOutcome Run(const Job& job);
  LiveOutcome Convert(const Job& job);
  LiveOutcome TakeAndRender(const Job& job);
  void StartAfresh();

  // Frames given and not yet done: the one under way and one waiting.
  static constexpr std::size_t kMostJobs = 2;

  std::mutex mutex_;
  std::condition_variable changed_;
  LiveSettings settings_;
  bool stopping_ = false;
  std::deque<Job> waiting_;  // given, not yet begun
  bool working_ = false;     // a job is under way
  int64_t done_index_ = -1;  // the job done last, and its outcome
  LiveOutcome outcome_ = LiveOutcome::kUnblurred;
  int64_t next_index_ = 0;

  // The worker's own, touched by it alone while a job runs.
  std::unique_ptr<MotionStream> stream_;
  LiveSettings live_settings_of_stream_;
  std::deque<HeldFrame> held_;  // frames taken and not yet rendered
  std::unique_ptr<ZoImage> output_;
  std::thread worker_;
};
