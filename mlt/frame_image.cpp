/*
 * Writes a blurred host image into a buffer from MLT's pool and makes that buffer the frame's
 * image. SetHostImage picks the output format from the request, while SetRgbaImage fixes it to
 * RGBA; both then go through SetImageAs, which allocates, converts and hands over in that order.
 * The frame owns the buffer only after the last step.
 */
#include "mlt/frame_image.h"

#include <optional>

#include "mlt/yuv_image.h"

namespace {

std::optional<MltYuv> YuvLayoutOf(mlt_image_format format) {
  if (format == mlt_image_yuv420p) return MltYuv::k420Planar;
  if (format == mlt_image_yuv422) return MltYuv::k422Packed;
  return std::nullopt;
}

// The format the link writes for a request of `asked`.
mlt_image_format WrittenFormat(mlt_image_format asked, const HostImage& blurred) {
  if (asked == mlt_image_rgb) return mlt_image_rgb;
  // A YUV request at a size ConvertsYuv refuses falls through to RGBA.
  if (YuvLayoutOf(asked) && ConvertsYuv(blurred.width(), blurred.height())) return asked;
  return mlt_image_rgba;
}

// The matrix MLT converts RGB to YUV with: the profile's of the frame's producer.
YuvMeaning ProfileMeaningOf(mlt_frame frame) {
  YuvMeaning meaning;
  mlt_producer producer = mlt_frame_get_original_producer(frame);
  mlt_profile profile = producer ? mlt_service_profile(MLT_PRODUCER_SERVICE(producer)) : nullptr;
  // Without a producer or its profile the matrix falls back to 601.
  meaning.colorspace = profile ? profile->colorspace : 601;
  meaning.full_range = false;
  return meaning;
}

void WriteImage(mlt_frame frame, const HostImage& blurred, mlt_image_format as, uint8_t* bytes) {
  if (as == mlt_image_rgb) return blurred.ToRgb(bytes);
  if (const std::optional<MltYuv> layout = YuvLayoutOf(as)) {
    const YuvMeaning meaning = ProfileMeaningOf(frame);
    ConvertHostToYuv(blurred, *layout, meaning, bytes);
    // Set after the conversion, so one that throws leaves the frame's colorspace as it was.
    mlt_properties_set_int(MLT_FRAME_PROPERTIES(frame), "colorspace", meaning.colorspace);
    return;
  }
  blurred.ToRgba(bytes);
}

int SetImageAs(mlt_image_format as, mlt_frame frame, const HostImage& blurred, uint8_t** image,
               mlt_image_format* format, int* width, int* height) {
  const int size = mlt_image_format_size(as, blurred.width(), blurred.height(), nullptr);
  uint8_t* bytes = static_cast<uint8_t*>(mlt_pool_alloc(size));
  // Nothing has been changed yet: the frame and the caller's outputs keep their values.
  if (bytes == nullptr) return 1;
  try {
    WriteImage(frame, blurred, as, bytes);
  } catch (...) {
    // The frame does not own the buffer yet, so it would leak if not released here.
    mlt_pool_release(bytes);
    throw;
  }
  HandImageToFrame(frame, bytes, size, as, blurred.width(), blurred.height());
  *image = bytes;
  *format = as;
  *width = blurred.width();
  *height = blurred.height();
  return 0;
}

}  // namespace

void HandImageToFrame(mlt_frame frame, uint8_t* bytes, int size, mlt_image_format format,
                      int width, int height) {
  // Passing mlt_pool_release makes the frame free the buffer, so callers must not release it
  // afterwards.
  mlt_frame_set_image(frame, bytes, size, mlt_pool_release);
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  mlt_properties_set_int(properties, "format", format);
  mlt_properties_set_int(properties, "width", width);
  mlt_properties_set_int(properties, "height", height);
}

int SetRgbaImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height) {
  return SetImageAs(mlt_image_rgba, frame, blurred, image, format, width, height);
}

int SetHostImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height) {
  // The request is read from `*format` before SetImageAs overwrites it with the format written.
  return SetImageAs(WrittenFormat(*format, blurred), frame, blurred, image, format, width, height);
}
