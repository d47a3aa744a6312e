// The host images of the source frames the link converted last. A source frame
// serves several link frames (the frame itself for one, a neighbour for the
// ones beside it), each with a frame of its own from MLT: kept here, it is
// converted once. A kept image is used again only for the same source frame
// decoded to the same bytes, so a clip that changes under the link is
// converted afresh. Safe when MLT's threads ask at once.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "mlt/host_image.h"
#include "mlt/source_image.h"

class ConvertedFrames {
 public:
  // Source frame `index` (its MLT frame `frame`, asked for at `width` x
  // `height`) in host pixels: the kept image, or one converted now (as
  // `conversion` says) and kept. Null when the frame gives no image the link
  // takes. Throws std::bad_alloc and std::runtime_error (a conversion swscale
  // cannot make).
  SharedHostImage Get(int64_t index, mlt_frame frame, int width, int height,
                      Conversion conversion = Conversion::kSplit);

 private:
  struct Kept {
    int64_t index = 0;
    mlt_image_format format = mlt_image_none;
    int width = 0, height = 0;
    YuvMeaning meaning;
    std::vector<uint8_t> decoded;
    SharedHostImage image;

    bool Holds(int64_t at, const DecodedImage& other) const;
  };

  SharedHostImage Find(int64_t index, const DecodedImage& decoded);
  void Keep(int64_t index, const DecodedImage& decoded, const SharedHostImage& image);

  // A frame, its neighbours and the frames MLT's other threads work on.
  static constexpr std::size_t kKeptFrames = 4;

  std::mutex mutex_;
  std::deque<Kept> kept_;  // the last converted last
};
