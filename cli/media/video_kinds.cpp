#include "cli/media/video_kinds.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const std::vector<VideoKind>& VideoKinds() {
  // Ut Video before FFV1: FFV1 compresses better, but its encoder clears a
  // worst-case packet buffer of about 170 MB at 1080p for every file.
  static const std::vector<VideoKind> kinds = {
      {"mp4", {"libx264", "mpeg4"}, {}},
      {"m4v", {"libx264", "mpeg4"}, {}},
      {"mov", {"libx264", "mpeg4"}, {"qtrle", "prores_ks", "png"}, {"prores_ks"}},
      {"mkv", {"utvideo", "ffv1"}, {}, {"ffv1"}},
      {"avi", {"mpeg4"}, {}},
      {"webm", {"libvpx-vp9", "libvpx"}, {}},
  };
  return kinds;
}

}  // namespace

const VideoKind* FindVideoKind(const std::string& extension) {
  for (const VideoKind& kind : VideoKinds()) {
    if (kind.extension == extension) return &kind;
  }
  return nullptr;
}

bool VideoKindKeepsDepth(const std::string& extension) {
  const VideoKind* kind = FindVideoKind(extension);
  if (kind == nullptr) return false;
  for (const std::string& name : kind->deep_encoders) {
    if (avcodec_find_encoder_by_name(name.c_str()) != nullptr) return true;
  }
  return false;
}

std::string WritableVideoExtensions() {
  const std::vector<VideoKind>& kinds = VideoKinds();
  std::string text;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? " or " : ", ";
    text += "." + kinds[i].extension;
  }
  return text;
}

const StreamKind* FindStreamKind(const std::string& format) {
  // The lossless kinds keep every byte of the rendered frames, alpha included, as
  // .mkv does; y4m holds 8-bit YUV only (4:4:4, so no colour is subsampled).
  static const std::vector<StreamKind> kinds = {
      {"nut", "nut", {"nut", {"utvideo", "ffv1"}, {}}},
      {"mkv", "matroska", {"mkv", {"utvideo", "ffv1"}, {}}},
      {"y4m", "yuv4mpegpipe", {"y4m", {"wrapped_avframe"}, {}}},
  };
  for (const StreamKind& kind : kinds) {
    if (kind.format == format) return &kind;
  }
  return nullptr;
}
