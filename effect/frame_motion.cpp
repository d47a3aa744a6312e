/*
 * Derives the motion at a frame from two flows, one measured against the previous frame and one
 * against the next. The two point opposite ways for steady motion, so the second is negated
 * wherever it is used and the result keeps the sense of the first. One entry point blends whole
 * fields with fixed weights, or takes the single field there is. The other decides pixel by pixel,
 * using a consistency mask to drop the flow that can't see the pixel. Both check their images
 * before writing anything, then work on rows in parallel.
 */
#include "effect/frame_motion.h"

#include <cstring>
#include <stdexcept>

#include "flow/flow_consistency.h"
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
  // Both channels get the same weights, so a row is treated as one run of floats, u and v
  // interleaved.
  const int floats = motion.width * 2;
  ForEachRange(motion.height, floats, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* a_row = a.PixelAddress(0, y);
      const uint8_t* b_row = b != nullptr ? b->PixelAddress(0, y) : nullptr;
      uint8_t* out_row = motion.PixelAddress(0, y);
      for (int i = 0; i < floats; ++i) {
        float a_value, b_value = 0.0f;
        std::memcpy(&a_value, a_row + i * sizeof(float), sizeof a_value);
        if (b_row != nullptr) std::memcpy(&b_value, b_row + i * sizeof(float), sizeof b_value);
        // Both inputs are read at an index before the result is written to it. Without b its
        // weight plays no part.
        const float value = b_row != nullptr ? a_value * a_weight + b_value * b_weight
                                             : a_value * a_weight;
        std::memcpy(out_row + i * sizeof(float), &value, sizeof value);
      }
    }
  });
}

float FloatAt(const uint8_t* row, int index) {
  float value;
  std::memcpy(&value, row + index * sizeof(float), sizeof value);
  return value;
}

// The motion at one pixel from b, f and b's mask value.
void OcclusionAwarePixel(float bu, float bv, float fu, float fv, float mask, float* m) {
  // An exact comparison: a mask value that is anything but the trusted one, NaN included, rejects
  // b, and f is used without being tested itself.
  if (mask != kMotionTrusted) {
    m[0] = -fu;
    m[1] = -fv;
  } else if (MotionsCancel(bu, bv, fu, fv, ConsistencySettings())) {
    // The mean of b and the reversed f. With bu = 4 and fu = -5, if the pair passes the test, m[0]
    // = 2 + 2.5 = 4.5.
    m[0] = bu * 0.5f + fu * -0.5f;
    m[1] = bv * 0.5f + fv * -0.5f;
  } else {
    // The two disagree though b is trusted, so averaging would mix in a false match. With bu = 4
    // and fu = 6 the mean would be -1, against the true direction; b alone keeps 4.
    m[0] = bu;
    m[1] = bv;
  }
}

}  // namespace

void OcclusionAwareMotionAtFrame(const ZoImage& against_previous, const ZoImage& against_next,
                                 const ZoImage& backward_mask, ZoImage& motion) {
  const ZoImage& b = against_previous;
  const ZoImage& f = against_next;
  const bool mask_fits = backward_mask.data != nullptr && backward_mask.channels == 1 &&
                         backward_mask.type == ZoFloat && backward_mask.width == motion.width &&
                         backward_mask.height == motion.height;
  // The strides matter because the loop below finds pixel x at float 2 * x of a row (x in the
  // mask), which holds only for tightly packed pixels.
  if (!IsFieldLike(&b, motion) || !IsFieldLike(&f, motion) || !mask_fits ||
      b.pixel_stride != 8 || f.pixel_stride != 8 || backward_mask.pixel_stride != 4 ||
      motion.data == nullptr || motion.channels != 2 || motion.type != ZoFloat ||
      motion.pixel_stride != 8)
    throw std::invalid_argument("OcclusionAwareMotionAtFrame: images of another size or kind");
  const int width = motion.width;
  ForEachRange(motion.height, 4 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* b_row = b.PixelAddress(0, y);
      const uint8_t* f_row = f.PixelAddress(0, y);
      const uint8_t* mask_row = backward_mask.PixelAddress(0, y);
      uint8_t* out_row = motion.PixelAddress(0, y);
      for (int x = 0; x < width; ++x) {
        float m[2];
        OcclusionAwarePixel(FloatAt(b_row, 2 * x), FloatAt(b_row, 2 * x + 1),
                            FloatAt(f_row, 2 * x), FloatAt(f_row, 2 * x + 1),
                            FloatAt(mask_row, x), m);
        std::memcpy(out_row + 2 * x * sizeof(float), m, sizeof m);
      }
    }
  });
}

MotionSource MotionAtFrame(const ZoImage* against_previous, const ZoImage* against_next,
                           ZoImage& motion) {
  const ZoImage* const b = against_previous;
  const ZoImage* const f = against_next;
  // A null field is allowed singly, but a field that is present must fit even when the other alone
  // would do.
  const bool fields_fit = (b == nullptr || IsFieldLike(b, motion)) &&
                          (f == nullptr || IsFieldLike(f, motion)) &&
                          (b != nullptr || f != nullptr);
  if (!fields_fit || motion.data == nullptr || motion.channels != 2 || motion.type != ZoFloat ||
      motion.pixel_stride != 8)
    throw std::invalid_argument("MotionAtFrame: fields of another size or kind, or none");
  if (b != nullptr && f != nullptr) {
    // For steady motion b = 6 and f = -6 give 3 + 3 = 6, the full motion per frame and not half of
    // it.
    CombineFields(*b, 0.5f, f, -0.5f, motion);
    return MotionSource::kBothNeighbours;
  }
  if (b != nullptr) {
    CombineFields(*b, 1.0f, nullptr, 0.0f, motion);
    return MotionSource::kPreviousOnly;
  }
  // Only f is left, as the check above refused two nulls. The weight -1 turns it round to b's
  // sense.
  CombineFields(*f, -1.0f, nullptr, 0.0f, motion);
  return MotionSource::kNextOnly;
}
