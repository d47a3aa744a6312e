/*
 * Turns one or two flow fields measured from the same frame into a single motion field, as a
 * weighted sum of their floats. MotionAtFrame checks the images, chooses the weights by which
 * neighbours are present and reports that choice, while CombineFields does the arithmetic for all
 * three cases.
 */
#include "effect/frame_motion.h"

#include <cstring>
#include <stdexcept>

#include "image/parallel_split.h"

namespace {

bool IsFieldLike(const ZoImage* field, const ZoImage& motion) {
  return field != nullptr && field->data != nullptr && field->channels == 2 &&
         field->type == ZoFloat && field->width == motion.width && field->height == motion.height;
}

// motion(x, y) = (a(x, y) * a_weight + b(x, y) * b_weight) per channel; b may be null
// (weight unused).
void CombineFields(const ZoImage& a, float a_weight, const ZoImage* b, float b_weight,
                   ZoImage& motion) {
  // The two channels get the same weights, so a row is one run of width * 2 floats; that needs
  // pixels packed 8 bytes apart, hence the stride check in MotionAtFrame.
  const int floats = motion.width * 2;
  ForEachRange(motion.height, floats, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* a_row = a.PixelAddress(0, y);
      const uint8_t* b_row = b != nullptr ? b->PixelAddress(0, y) : nullptr;
      uint8_t* out_row = motion.PixelAddress(0, y);
      for (int i = 0; i < floats; ++i) {
        float a_value, b_value = 0.0f;
        // Rows are byte pointers; memcpy reads a float from them without breaking aliasing or
        // alignment rules.
        std::memcpy(&a_value, a_row + i * sizeof(float), sizeof a_value);
        if (b_row != nullptr) std::memcpy(&b_value, b_row + i * sizeof(float), sizeof b_value);
        const float value = b_row != nullptr ? a_value * a_weight + b_value * b_weight
                                             : a_value * a_weight;
        std::memcpy(out_row + i * sizeof(float), &value, sizeof value);
      }
    }
  });
}

}  // namespace

MotionSource MotionAtFrame(const ZoImage* against_previous, const ZoImage* against_next,
                           ZoImage& motion) {
  const ZoImage* const b = against_previous;
  const ZoImage* const f = against_next;
  const bool fields_fit = (b == nullptr || IsFieldLike(b, motion)) &&
                          (f == nullptr || IsFieldLike(f, motion)) &&
                          (b != nullptr || f != nullptr);
  if (!fields_fit || motion.data == nullptr || motion.channels != 2 || motion.type != ZoFloat ||
      motion.pixel_stride != 8)
    throw std::invalid_argument("MotionAtFrame: fields of another size or kind, or none");
  if (b != nullptr && f != nullptr) {
    // For content moving steadily 3 pixels right per frame, b is -3 and f is +3: -3 * 0.5 + 3 *
    // -0.5 = -3, again in b's sense.
    CombineFields(*b, 0.5f, f, -0.5f, motion);
    return MotionSource::kBothNeighbours;
  }
  if (b != nullptr) {
    CombineFields(*b, 1.0f, nullptr, 0.0f, motion);
    return MotionSource::kPreviousOnly;
  }
  // f points forward in time, so its sign is turned to match b: +3 becomes -3.
  CombineFields(*f, -1.0f, nullptr, 0.0f, motion);
  return MotionSource::kNextOnly;
}
