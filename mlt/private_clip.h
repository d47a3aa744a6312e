// A clip's own frames read from its file by a producer of the filter's own:
// made from the clip's producer service and resource, running at the file's
// own frame rate. The clip's producer is never seeked, so the frames an editor
// renders from it, on any thread, are left as they are.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <deque>
#include <string>

#include "mlt/host_image.h"
#include "mlt/neighbour_blur.h"

// The producer that reads the file under `producer`: a cut's parent (as deep
// as cuts go), else `producer` itself. A chain names its source's service and
// resource as its own, and runs at the chain's rate as a producer of them does.
mlt_producer FileProducerOf(mlt_producer producer);

class PrivateClip {
 public:
  // A producer for what `original` (the producer that reads a clip's file,
  // FileProducerOf) reads, its frames scaled as the clip's are; none (see
  // Opened) where MLT cannot make one.
  PrivateClip(mlt_producer original, mlt_profile profile);
  ~PrivateClip();

  PrivateClip(const PrivateClip&) = delete;
  PrivateClip& operator=(const PrivateClip&) = delete;

  bool Opened() const { return producer_ != nullptr; }
  // True when this reads what `original` reads.
  bool Reads(mlt_producer original) const;
  // The file's frame rate (frames per second).
  double fps() const;
  // The number of frames in the file.
  int64_t length() const;
  // Frame `index` of the file as `width` x `height` host pixels; false where
  // the file has no such frame or gives it in another size.
  bool Read(int64_t index, int width, int height, HostImage* image);

 private:
  std::string service_;
  std::string resource_;
  mlt_profile profile_ = nullptr;
  mlt_producer producer_ = nullptr;
};

// The file's frames around the frame being blurred, read on demand and kept
// for the one frame's blur.
class PrivateClipFrames final : public ClipFrames {
 public:
  PrivateClipFrames(PrivateClip& clip, int width, int height)
      : clip_(clip), width_(width), height_(height) {}
  const HostImage* At(int64_t index) override;

 private:
  struct Read {
    int64_t index;
    HostImage image;
  };
  PrivateClip& clip_;
  int width_, height_;
  // A deque keeps each image in place.
  std::deque<Read> read_;
};
