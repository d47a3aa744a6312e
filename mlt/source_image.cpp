#include "mlt/source_image.h"

#include <cstdint>

namespace {

// What the link asks a source frame for: its own format, so that MLT converts
// nothing on the way.
constexpr mlt_image_format kOwnFormat = mlt_image_none;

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
std::optional<MltYuv> YuvLayoutOf(const GivenImage& given) {
  if (!ConvertsYuv(given.width, given.height)) return std::nullopt;
  if (given.format == mlt_image_yuv420p) return MltYuv::k420Planar;
  if (given.format == mlt_image_yuv422) return MltYuv::k422Packed;
  return std::nullopt;
}

YuvMeaning MeaningOf(mlt_frame frame) {
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  YuvMeaning meaning;
  meaning.colorspace = mlt_properties_get_int(properties, "colorspace");
  // MLT 7.12 tells a full-range source as full_luma, later versions as full_range.
  meaning.full_range = mlt_properties_get_int(properties, "full_range") != 0 ||
                       mlt_properties_get_int(properties, "full_luma") != 0;
  return meaning;
}

// The image the frame now holds, when it holds at least `needed` bytes (MLT
// tells the size of an image set with its size; one set without is taken as
// MLT sized it).
std::optional<DecodedImage> Held(mlt_frame frame, const GivenImage& given, int needed) {
  int size = 0;
  mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), "image", &size);
  if (size > 0 && size < needed) return std::nullopt;
  DecodedImage decoded;
  decoded.bytes = given.bytes;
  decoded.byte_count = needed;
  decoded.format = given.format;
  decoded.width = given.width;
  decoded.height = given.height;
  decoded.meaning = MeaningOf(frame);
  return decoded;
}

}  // namespace

std::optional<DecodedImage> DecodedImageOf(mlt_frame frame, int width, int height) {
  std::optional<GivenImage> given = ImageIn(frame, kOwnFormat, width, height);
  if (!given) return std::nullopt;
  if (const std::optional<MltYuv> layout = YuvLayoutOf(*given))
    return Held(frame, *given, YuvByteCount(*layout, given->width, given->height));
  // MLT converts the image the frame holds; nothing is decoded again.
  if (given->format != mlt_image_rgba) given = ImageIn(frame, mlt_image_rgba, width, height);
  if (!given || given->format != mlt_image_rgba ||
      static_cast<int64_t>(given->width) * given->height > INT32_MAX / 4)
    return std::nullopt;
  return Held(frame, *given, given->width * given->height * 4);
}

HostImage HostImageOf(const DecodedImage& decoded, Conversion conversion) {
  if (decoded.format == mlt_image_rgba)
    return HostImage::FromRgba(decoded.bytes, decoded.width, decoded.height);
  const MltYuv layout =
      decoded.format == mlt_image_yuv420p ? MltYuv::k420Planar : MltYuv::k422Packed;
  if (conversion == Conversion::kOnThisThread)
    return PlainConvertYuvToHost(layout, decoded.bytes, decoded.width, decoded.height,
                                 decoded.meaning);
  return ConvertYuvToHost(layout, decoded.bytes, decoded.width, decoded.height, decoded.meaning);
}

void DecodeSourceImage(mlt_frame frame, int width, int height) {
  ImageIn(frame, kOwnFormat, width, height);
}
