/*
 * Moves frames between the negotiated GStreamer format and the unpadded ARGB rows of a HostImage.
 * Configure builds one converter for each direction and has to succeed first; before that, or
 * after Reset, ToHost returns false and FromHost null. Both map the GStreamer buffer, map the
 * HostImage's own bytes as a second frame, and let the matching converter write from one into the
 * other.
 */
#include "gstreamer/frame_conversion.h"

namespace {

// The converter's options: no dithering, so that equal input gives equal output
// and the RGB formats keep their bytes.
GstStructure* ConverterOptions() {
  return gst_structure_new("GstVideoConverter", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                           GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
}

// A buffer over the host image's bytes, mapped as a frame of `info`.
class HostFrameMapping {
 public:
  // The buffer borrows the host's bytes: with no destroy callback GStreamer does not free them, so
  // the HostImage must outlive this mapping and keep its storage in place.
  HostFrameMapping(const HostImage& host, const GstVideoInfo& info, GstMapFlags flags)
      : buffer_(gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0),
                                            const_cast<uint8_t*>(host.bytes()), host.size(), 0,
                                            host.size(), nullptr, nullptr)) {
    mapped_ = gst_video_frame_map(&frame_, &info, buffer_, flags);
  }
  ~HostFrameMapping() {
    if (mapped_) gst_video_frame_unmap(&frame_);
    gst_buffer_unref(buffer_);
  }
  HostFrameMapping(const HostFrameMapping&) = delete;
  HostFrameMapping& operator=(const HostFrameMapping&) = delete;

  bool mapped() const { return mapped_; }
  GstVideoFrame* frame() { return &frame_; }

 private:
  GstBuffer* buffer_;
  GstVideoFrame frame_{};
  bool mapped_ = false;
};

}  // namespace

FrameConversion::~FrameConversion() { Reset(); }

void FrameConversion::Reset() {
  if (to_host_ != nullptr) gst_video_converter_free(to_host_);
  if (from_host_ != nullptr) gst_video_converter_free(from_host_);
  to_host_ = nullptr;
  from_host_ = nullptr;
}

bool FrameConversion::Configure(const GstVideoInfo& info) {
  Reset();
  info_ = info;
  gst_video_info_init(&host_info_);
  // The converter follows the stride in host_info_, while a HostImage has no padding between rows,
  // so the two must agree: a width of 5 needs a stride of exactly 20 bytes.
  if (!gst_video_info_set_format(&host_info_, GST_VIDEO_FORMAT_ARGB,
                                 static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info)),
                                 static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info))) ||
      GST_VIDEO_INFO_PLANE_STRIDE(&host_info_, 0) != 4 * GST_VIDEO_INFO_WIDTH(&info)) {
    return false;
  }
  // RGB frames keep their own colorimetry, so that only their bytes move.
  if (GST_VIDEO_INFO_IS_RGB(&info)) host_info_.colorimetry = info.colorimetry;
  // gst_video_converter_new requires the same frame rate on both sides, since it converts no
  // rates.
  host_info_.fps_n = info.fps_n;
  host_info_.fps_d = info.fps_d;
  to_host_ = gst_video_converter_new(&info_, &host_info_, ConverterOptions());
  from_host_ = gst_video_converter_new(&host_info_, &info_, ConverterOptions());
  // configured() looks at to_host_ alone, so when either converter is missing both are cleared.
  if (to_host_ == nullptr || from_host_ == nullptr) {
    Reset();
    return false;
  }
  return true;
}

bool FrameConversion::ToHost(GstBuffer* buffer, HostImage& host) const {
  if (!configured()) return false;
  GstVideoFrame input;
  if (!gst_video_frame_map(&input, const_cast<GstVideoInfo*>(&info_), buffer, GST_MAP_READ))
    return false;
  host = HostImage(GST_VIDEO_INFO_WIDTH(&info_), GST_VIDEO_INFO_HEIGHT(&info_));
  HostFrameMapping output(host, host_info_, GST_MAP_WRITE);
  if (output.mapped()) gst_video_converter_frame(to_host_, &input, output.frame());
  gst_video_frame_unmap(&input);
  return output.mapped();
}

GstBuffer* FrameConversion::FromHost(const HostImage& host) const {
  // The converter reads the pixels with the configured width and stride, so an image of another
  // size is refused.
  if (!configured() || host.width() != GST_VIDEO_INFO_WIDTH(&info_) ||
      host.height() != GST_VIDEO_INFO_HEIGHT(&info_)) {
    return nullptr;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info_), nullptr);
  if (buffer == nullptr) return nullptr;
  GstVideoFrame output;
  if (!gst_video_frame_map(&output, const_cast<GstVideoInfo*>(&info_), buffer, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return nullptr;
  }
  HostFrameMapping input(host, host_info_, GST_MAP_READ);
  if (input.mapped()) gst_video_converter_frame(from_host_, input.frame(), &output);
  // The write mapping ends before the buffer is either released or returned to the caller, who
  // then owns the reference.
  gst_video_frame_unmap(&output);
  if (!input.mapped()) {
    gst_buffer_unref(buffer);
    return nullptr;
  }
  return buffer;
}
