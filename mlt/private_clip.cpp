#include "mlt/private_clip.h"

namespace {

std::string PropertyOf(mlt_producer producer, const char* name) {
  const char* value = mlt_properties_get(MLT_PRODUCER_PROPERTIES(producer), name);
  return value != nullptr ? value : "";
}

// What MLT's loader is given to make the producer: "service:resource", which
// also attaches the normalising filters (scaling among them) that the clip's
// producer has. avformat-novalidate (Kdenlive's) is avformat that leaves the
// length to its caller: the producer of the filter's own validates the file to
// know its length. With no service, the loader picks one for the resource.
std::string LoaderArgument(const std::string& service, const std::string& resource) {
  if (service.empty() || service == "loader") return resource;
  if (service == "avformat-novalidate") return "avformat:" + resource;
  return service + ":" + resource;
}

// The profile of the file's own frame rate (the avformat producer's
// meta.media.frame_rate_*), else `profile`'s.
mlt_profile FileRateProfile(mlt_producer original, mlt_profile profile) {
  mlt_profile own = mlt_profile_clone(profile);
  if (own == nullptr) return nullptr;
  mlt_properties properties = MLT_PRODUCER_PROPERTIES(original);
  const int num = mlt_properties_get_int(properties, "meta.media.frame_rate_num");
  const int den = mlt_properties_get_int(properties, "meta.media.frame_rate_den");
  if (num > 0 && den > 0) {
    own->frame_rate_num = num;
    own->frame_rate_den = den;
  }
  return own;
}

}  // namespace

mlt_producer FileProducerOf(mlt_producer producer) {
  while (producer != nullptr && mlt_producer_is_cut(producer)) producer = mlt_producer_cut_parent(producer);
  return producer;
}

PrivateClip::PrivateClip(mlt_producer original, mlt_profile profile)
    : service_(PropertyOf(original, "mlt_service")), resource_(PropertyOf(original, "resource")) {
  if (resource_.empty() || profile == nullptr) return;
  profile_ = FileRateProfile(original, profile);
  if (profile_ == nullptr) return;
  producer_ = mlt_factory_producer(profile_, "loader", LoaderArgument(service_, resource_).c_str());
  if (producer_ == nullptr) return;
  const char* video_index = mlt_properties_get(MLT_PRODUCER_PROPERTIES(original), "video_index");
  if (video_index != nullptr)
    mlt_properties_set(MLT_PRODUCER_PROPERTIES(producer_), "video_index", video_index);
}

PrivateClip::~PrivateClip() {
  if (producer_ != nullptr) mlt_producer_close(producer_);
  if (profile_ != nullptr) mlt_profile_close(profile_);
}

bool PrivateClip::Reads(mlt_producer original) const {
  return PropertyOf(original, "mlt_service") == service_ &&
         PropertyOf(original, "resource") == resource_;
}

double PrivateClip::fps() const { return mlt_profile_fps(profile_); }

int64_t PrivateClip::length() const { return mlt_producer_get_length(producer_); }

bool PrivateClip::Read(int64_t index, int width, int height, HostImage* image) {
  if (index < 0 || index >= length()) return false;
  mlt_producer_seek(producer_, static_cast<mlt_position>(index));
  mlt_frame frame = nullptr;
  if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer_), &frame, 0) != 0 || frame == nullptr)
    return false;
  uint8_t* rgba = nullptr;
  mlt_image_format format = mlt_image_rgba;
  int got_width = width, got_height = height;
  const bool read = mlt_frame_get_image(frame, &rgba, &format, &got_width, &got_height, 0) == 0 &&
                    rgba != nullptr && format == mlt_image_rgba && got_width == width &&
                    got_height == height;
  if (read) *image = HostImage::FromRgba(rgba, width, height);
  mlt_frame_close(frame);
  return read;
}

const HostImage* PrivateClipFrames::At(int64_t index) {
  for (const Read& held : read_)
    if (held.index == index) return &held.image;
  HostImage image;
  if (!clip_.Read(index, width_, height_, &image)) return nullptr;
  read_.push_back(Read{index, std::move(image)});
  return &read_.back().image;
}
