/*
 * Converts flow fields to and from the bytes of a .flo file and paints them as colour previews.
 * EncodeFlo and DecodeFlo mirror each other: a tag, the width and height, then the u and v floats
 * in pairs, all little-endian. FlowPreviewRgb scales a field by its longest known vector and
 * colours each pixel with FlowColour, which reads hue from a wheel built once on first use.
 * Everything works on memory; no file is opened here.
 */
#include "cli/media/flow_files.h"

#include <cmath>
#include <cstring>


namespace {

constexpr char kFloTag[4] = {'P', 'I', 'E', 'H'};
constexpr size_t kFloHeaderBytes = 12;
// Larger components mark unknown flow in Middlebury files.
constexpr float kUnknownFlow = 1e9f;

// Shifts rather than copies, so the lowest byte comes first whatever the machine's own byte order:
// 258 is stored as 2, 1, 0, 0.
void PutUint32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetUint32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

bool IsKnown(float u, float v) {
  return std::isfinite(u) && std::isfinite(v) && std::fabs(u) < kUnknownFlow &&
         std::fabs(v) < kUnknownFlow;
}

// The 55 colours of the wheel: red, yellow, green, cyan, blue, magenta and back,
// with more steps where the eye tells hues apart better.
struct ColourWheel {
  // The steps must add up to kCount, since the constructor fills one colour for each and checks no
  // bound.
  static constexpr int kSegments[6] = {15, 6, 4, 11, 13, 6};
  static constexpr int kCount = 55;
  uint8_t colours[kCount][3];

  ColourWheel() {
    int k = 0;
    for (int segment = 0; segment < 6; ++segment) {
      const int steps = kSegments[segment];
      for (int i = 0; i < steps; ++i, ++k) {
        // The ramp stops short of 255, at 238 in the first segment's 15 steps; the next segment
        // starts with the full value, so no colour appears twice at a join.
        const int rising = 255 * i / steps;
        const int falling = 255 - rising;
        const uint8_t table[6][3] = {{255, static_cast<uint8_t>(rising), 0},
                                     {static_cast<uint8_t>(falling), 255, 0},
                                     {0, 255, static_cast<uint8_t>(rising)},
                                     {0, static_cast<uint8_t>(falling), 255},
                                     {static_cast<uint8_t>(rising), 0, 255},
                                     {255, 0, static_cast<uint8_t>(falling)}};
        std::memcpy(colours[k], table[segment], 3);
      }
    }
  }
};

const ColourWheel& Wheel() {
  // Initialised on the first call, which C++ makes safe when several threads arrive together.
  static const ColourWheel wheel;
  return wheel;
}

}  // namespace

void EncodeFlo(const FlowField& field, std::vector<uint8_t>& bytes) {
  bytes.resize(kFloHeaderBytes + field.uv.size() * 4);
  std::memcpy(bytes.data(), kFloTag, 4);
  PutUint32(bytes.data() + 4, static_cast<uint32_t>(field.width));
  PutUint32(bytes.data() + 8, static_cast<uint32_t>(field.height));
  uint8_t* out = bytes.data() + kFloHeaderBytes;
  for (size_t i = 0; i < field.uv.size(); ++i) {
    uint32_t bits;
    // Copies the float's bit pattern, so NaN and the large values that mark unknown flow are
    // stored unchanged.
    std::memcpy(&bits, &field.uv[i], 4);
    PutUint32(out + 4 * i, bits);
  }
}

// The field is left untouched when this returns false. A zero width or height is accepted if
// nothing follows the header.
bool DecodeFlo(const std::vector<uint8_t>& bytes, FlowField& field) {
  if (bytes.size() < kFloHeaderBytes || std::memcmp(bytes.data(), kFloTag, 4) != 0) return false;
  const uint32_t width = GetUint32(bytes.data() + 4);
  const uint32_t height = GetUint32(bytes.data() + 8);
  // With both sides at most 2^20, the byte count stays within 2^43 and can't wrap in 64 bits. The
  // exact size check then comes before the resize, so a false header can't cause a huge
  // allocation.
  if (width > (1u << 20) || height > (1u << 20)) return false;
  const uint64_t values = 2ull * width * height;
  if (bytes.size() != kFloHeaderBytes + values * 4) return false;
  field.width = static_cast<int32_t>(width);
  field.height = static_cast<int32_t>(height);
  field.uv.resize(values);
  const uint8_t* in = bytes.data() + kFloHeaderBytes;
  for (size_t i = 0; i < values; ++i) {
    const uint32_t bits = GetUint32(in + 4 * i);
    std::memcpy(&field.uv[i], &bits, 4);
  }
  return true;
}

// Expects finite components, scaled so that the longest vector has length 1. For (1, 0) the angle
// is -1 and the position 0, which gives pure red; (0.5, 0) has the same hue halfway to white, 255,
// 127, 127.
void FlowColour(float u, float v, uint8_t rgb[3]) {
  const ColourWheel& wheel = Wheel();
  const float length = std::sqrt(u * u + v * v);
  const float angle = std::atan2(-v, -u) / static_cast<float>(M_PI);  // -1 to 1
  const float position = (angle + 1.0f) / 2.0f * (ColourWheel::kCount - 1);
  const int k0 = static_cast<int>(position);  // 0 to kCount - 1: position is finite here
  // The last colour blends back into the first, which closes the wheel.
  const int k1 = (k0 + 1) % ColourWheel::kCount;
  const float blend = position - static_cast<float>(k0);
  for (int channel = 0; channel < 3; ++channel) {
    const float c0 = wheel.colours[k0][channel] / 255.0f;
    const float c1 = wheel.colours[k1][channel] / 255.0f;
    float colour = (1.0f - blend) * c0 + blend * c1;
    // Short vectors fade to white; vectors beyond the range are darkened.
    colour = length <= 1.0f ? 1.0f - length * (1.0f - colour) : colour * 0.75f;
    rgb[channel] = static_cast<uint8_t>(255.0f * colour);
  }
}

void FlowPreviewRgb(const FlowField& field, std::vector<uint8_t>& rgb) {
  const size_t pixels = static_cast<size_t>(field.width) * static_cast<size_t>(field.height);
  // Starting at 1 avoids a division by zero in a still field and keeps motion of less than a pixel
  // pale instead of stretching it to full colour.
  float longest = 1.0f;
  for (size_t i = 0; i < pixels; ++i) {
    const float u = field.uv[2 * i];
    const float v = field.uv[2 * i + 1];
    if (IsKnown(u, v)) longest = std::fmax(longest, std::sqrt(u * u + v * v));
  }
  // Pixels with unknown flow are skipped below and so stay black, which sets them apart from zero
  // motion, shown white.
  rgb.assign(pixels * 3, 0);
  for (size_t i = 0; i < pixels; ++i) {
    const float u = field.uv[2 * i];
    const float v = field.uv[2 * i + 1];
    if (IsKnown(u, v)) FlowColour(u / longest, v / longest, &rgb[3 * i]);
  }
}
