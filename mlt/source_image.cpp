#include "mlt/source_image.h"

#include "mlt/yuv_image.h"

namespace {

// What the link asks a source frame for: its own format, so that MLT converts
// nothing on the way.
constexpr mlt_image_format kOwnFormat = mlt_image_none;

// Whether the frame holds at least `needed` bytes of image (MLT tells the size
// of an image set with its size; one set without is taken as MLT sized it).
bool HoldsImageBytes(mlt_frame frame, int needed) {
  int size = 0;
  mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), "image", &size);
  return size <= 0 || size >= needed;
}

struct GivenImage {
  uint8_t* bytes = nullptr;
  mlt_image_format format = mlt_image_none;
  int width = 0, height = 0;
};

std::optional<GivenImage> ImageIn(mlt_frame frame, mlt_image_format format, int width,
                                  int height) {
  GivenImage given{nullptr, format, width, height};
  if (mlt_frame_get_image(frame, &given.bytes, &given.format, &given.width, &given.height, 0) != 0 ||
      given.bytes == nullptr || given.width <= 0 || given.height <= 0)
    return std::nullopt;
  return given;
}

// The YUV layout the link converts for an image MLT gave, if it converts it.
std::optional<MltYuv> ConvertedLayout(const GivenImage& given) {
  if (!ConvertsYuv(given.width, given.height)) return std::nullopt;
  if (given.format == mlt_image_yuv420p) return MltYuv::k420Planar;
  if (given.format == mlt_image_yuv422) return MltYuv::k422Packed;
  return std::nullopt;
}

YuvMeaning MeaningOf(mlt_frame frame) {
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  YuvMeaning meaning;
  meaning.colorspace = mlt_properties_get_int(properties, "colorspace");
  meaning.full_range = mlt_properties_get_int(properties, "full_range") != 0;
  return meaning;
}

}  // namespace

std::optional<HostImage> SourceHostImage(mlt_frame frame, int width, int height) {
  std::optional<GivenImage> given = ImageIn(frame, kOwnFormat, width, height);
  if (!given) return std::nullopt;
  if (const std::optional<MltYuv> layout = ConvertedLayout(*given)) {
    if (!HoldsImageBytes(frame, YuvByteCount(*layout, given->width, given->height)))
      return std::nullopt;
    return ConvertYuvToHost(*layout, given->bytes, given->width, given->height, MeaningOf(frame));
  }
  // MLT converts the image the frame holds; nothing is decoded again.
  if (given->format != mlt_image_rgba) given = ImageIn(frame, mlt_image_rgba, width, height);
  if (!given || given->format != mlt_image_rgba) return std::nullopt;
  if (!HoldsImageBytes(frame, given->width * given->height * 4)) return std::nullopt;
  return HostImage::FromRgba(given->bytes, given->width, given->height);
}

void DecodeSourceImage(mlt_frame frame, int width, int height) {
  ImageIn(frame, kOwnFormat, width, height);
}
