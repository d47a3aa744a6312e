/*
 * Serves host images of source frames from a short queue of recent conversions. Get decodes the
 * frame first, since Find compares the decoded bytes, and on a miss converts them and passes the
 * result to Keep. The mutex guards only the queue, so decoding and conversion run unlocked.
 */
#include "mlt/converted_frames.h"

#include <cstring>
#include <utility>

bool ConvertedFrames::Kept::Holds(int64_t at, const DecodedImage& other) const {
  // The sizes must match before memcmp runs, or it could read past the shorter buffer.
  return index == at && format == other.format && width == other.width &&
         height == other.height && meaning.colorspace == other.meaning.colorspace &&
         meaning.full_range == other.meaning.full_range &&
         decoded.size() == static_cast<std::size_t>(other.byte_count) &&
         std::memcmp(decoded.data(), other.bytes, decoded.size()) == 0;
}

SharedHostImage ConvertedFrames::Get(int64_t index, mlt_frame frame, int width, int height,
                                     Conversion conversion) {
  const std::optional<DecodedImage> decoded = DecodedImageOf(frame, width, height);
  if (!decoded) return nullptr;
  if (SharedHostImage kept = Find(index, *decoded)) return kept;
  // Two threads that miss on one index may both convert it; each returns its own image, and Keep
  // leaves one entry.
  SharedHostImage image = std::make_shared<const HostImage>(HostImageOf(*decoded, conversion));
  Keep(index, *decoded, image);
  return image;
}

SharedHostImage ConvertedFrames::Find(int64_t index, const DecodedImage& decoded) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Kept& kept : kept_)
    if (kept.Holds(index, decoded)) return kept.image;
  return nullptr;
}

void ConvertedFrames::Keep(int64_t index, const DecodedImage& decoded,
                           const SharedHostImage& image) {
  Kept kept;
  kept.index = index;
  kept.format = decoded.format;
  kept.width = decoded.width;
  kept.height = decoded.height;
  kept.meaning = decoded.meaning;
  kept.decoded.assign(decoded.bytes, decoded.bytes + decoded.byte_count);
  kept.image = image;
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->index == index) {
      kept_.erase(at);
      break;
    }
  }
  kept_.push_back(std::move(kept));
  // A fifth index drops the front entry, the one stored longest ago; a hit in Find does not renew
  // an entry.
  if (kept_.size() > kKeptFrames) kept_.pop_front();
}
