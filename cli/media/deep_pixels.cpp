/*
 * Copies pixels between FFmpeg pictures of 16-bit or float samples and deep frames, whose rows
 * hold four floats a pixel: alpha, red, green, blue. One table describes the supported formats;
 * both directions look the picture's format up there and find each sample through the same address
 * function. An unlisted format or a size that differs returns false before a pixel is touched.
 */
#include "cli/media/deep_pixels.h"

#include <cstring>

#include "effect/deep_frame.h"

namespace {

// Where a picture format keeps red, green, blue and alpha.
struct DeepLayout {
  AVPixelFormat format;
  bool planar;      // planes G, B, R, A; else packed R, G, B, A
  bool floats;      // 32-bit float samples; else 16-bit
  bool big_endian;  // 16-bit samples
  bool alpha;
};

constexpr DeepLayout kLayouts[] = {
    {AV_PIX_FMT_RGB48BE, false, false, true, false},
    {AV_PIX_FMT_RGB48LE, false, false, false, false},
    {AV_PIX_FMT_RGBA64BE, false, false, true, true},
    {AV_PIX_FMT_RGBA64LE, false, false, false, true},
    {AV_PIX_FMT_GBRP16LE, true, false, false, false},
    {AV_PIX_FMT_GBRP16BE, true, false, true, false},
    {AV_PIX_FMT_GBRAP16LE, true, false, false, true},
    {AV_PIX_FMT_GBRAP16BE, true, false, true, true},
    {AV_PIX_FMT_GBRPF32LE, true, true, false, false},
    {AV_PIX_FMT_GBRAPF32LE, true, true, false, true},
};

const DeepLayout* LayoutOf(int format) {
  for (const DeepLayout& layout : kLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Both copies loop over the frame's size, so equal dimensions are what keeps them inside the
// picture's planes.
bool FitsFrame(const AVFrame& picture, const MediaFrame& frame) {
  return frame.deep() && picture.width == frame.width() && picture.height == frame.height();
}

// Put together from single bytes, so neither the host's byte order nor alignment matters: 0x12,
// 0x34 is 0x1234 when big-endian, else 0x3412.
uint16_t LoadUInt16(const uint8_t* at, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(at[0] << 8 | at[1])
                    : static_cast<uint16_t>(at[1] << 8 | at[0]);
}

void StoreUInt16(uint8_t* at, uint16_t value, bool big_endian) {
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  const uint8_t low = static_cast<uint8_t>(value & 0xff);
  at[0] = big_endian ? high : low;
  at[1] = big_endian ? low : high;
}

// Copied by memcpy because a byte address need not be aligned for a float.
float LoadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The sample of channel `channel` (0 red, 1 green, 2 blue, 3 alpha) of pixel
// `x` of row `y`, and where it is stored.
uint8_t* SampleAddress(const DeepLayout& layout, const AVFrame& picture, int channel, int x,
                       int y) {
  static constexpr int kPlaneOf[4] = {2, 0, 1, 3};  // G, B, R, A planes
  const int sample_bytes = layout.floats ? 4 : 2;
  if (layout.planar) {
    const int plane = kPlaneOf[channel];
    return picture.data[plane] + static_cast<ptrdiff_t>(y) * picture.linesize[plane] +
           static_cast<ptrdiff_t>(x) * sample_bytes;
  }
  // Blue of pixel 3 lies (3 * 4 + 2) * 2 = 28 bytes into a row with alpha, and (3 * 3 + 2) * 2 =
  // 22 without. Offsets are widened before multiplying so that large pictures do not overflow int.
  const int channels = layout.alpha ? 4 : 3;
  return picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0] +
         (static_cast<ptrdiff_t>(x) * channels + channel) * sample_bytes;
}

}  // namespace

bool IsDeepPictureFormat(AVPixelFormat format) { return LayoutOf(format) != nullptr; }

bool DeepFromPicture(const AVFrame& picture, MediaFrame& frame) {
  const DeepLayout* layout = LayoutOf(picture.format);
  if (layout == nullptr || !FitsFrame(picture, frame)) return false;
  const int channels = layout->alpha ? 4 : 3;
  for (int y = 0; y < frame.height(); ++y) {
    float* out = frame.deep_row(y);
    for (int x = 0; x < frame.width(); ++x, out += 4) {
      // Stays for formats without alpha, which makes their pixels opaque; the loop replaces it for
      // the others.
      out[0] = 1.0f;
      for (int channel = 0; channel < channels; ++channel) {
        const uint8_t* at = SampleAddress(*layout, picture, channel, x, y);
        const float value =
            layout->floats ? LoadFloat(at) : FloatFromUInt16(LoadUInt16(at, layout->big_endian));
        // Channels count red, green, blue, alpha, but the frame keeps alpha first: 0, 1, 2 go to
        // 1, 2, 3, and 3 goes to 0.
        out[channel == 3 ? 0 : channel + 1] = value;
      }
    }
  }
  return true;
}

bool PictureFromDeep(const MediaFrame& frame, AVFrame& picture) {
  const DeepLayout* layout = LayoutOf(picture.format);
  if (layout == nullptr || !FitsFrame(picture, frame)) return false;
  // For a format without alpha only three channels are written, and the frame's alpha is dropped.
  const int channels = layout->alpha ? 4 : 3;
  for (int y = 0; y < frame.height(); ++y) {
    const float* in = frame.deep_row(y);
    for (int x = 0; x < frame.width(); ++x, in += 4) {
      for (int channel = 0; channel < channels; ++channel) {
        uint8_t* at = SampleAddress(*layout, picture, channel, x, y);
        const float value = in[channel == 3 ? 0 : channel + 1];
        // Float samples are copied bit for bit, with no scaling or clamping here.
        if (layout->floats) {
          std::memcpy(at, &value, sizeof value);
        } else {
          StoreUInt16(at, UInt16FromFloat(value), layout->big_endian);
        }
      }
    }
  }
  return true;
}

bool IsDeepFullyOpaque(const MediaFrame& frame) {
  // A frame that is not deep has no float rows to look at and counts as opaque.
  if (!frame.deep()) return true;
  for (int y = 0; y < frame.height(); ++y) {
    const float* row = frame.deep_row(y);
    for (int x = 0; x < frame.width(); ++x) {
      // Written as a negation so that a NaN alpha counts as not opaque; values above 1 pass.
      if (!(row[4 * x] >= 1.0f)) return false;
    }
  }
  return true;
}
