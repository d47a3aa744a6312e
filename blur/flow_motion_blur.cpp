#include "blur/flow_motion_blur.h"

#include "blur/motion_blur_driver.h"
#include "blur/motion_blur_fast.h"

void ZoFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                      int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurRowFast);
}

namespace {

// Index of the first of the two neighbours on one axis and the weight of the
// second. Positions on or beyond the last index read exactly the last index; an
// axis of a single pixel (last index 0) reads that pixel twice. Positions at or
// below -1, and NaN, lie outside the rule and read index 0.
struct AxisTap {
  int first;
  int step_to_next;  // bytes to the second neighbour, 0 for a single pixel
  float weight;
};

AxisTap MakeAxisTap(float position, int last_index, int step_bytes) {
  if (!(position > -1.0f)) position = 0.0f;
  AxisTap tap;
  tap.step_to_next = step_bytes;
  if (position < static_cast<float>(last_index)) {
    tap.first = static_cast<int>(position);
    tap.weight = position - static_cast<float>(tap.first);
  } else {
    tap.first = last_index;
    tap.weight = 1.0f;
  }
  if (tap.first >= last_index) {
    tap.first = last_index - 1;
    tap.weight = 1.0f;
    if (last_index <= 0) {
      tap.first = 0;
      tap.step_to_next = 0;
    }
  }
  return tap;
}

}  // namespace

void SampleBilinear4UChar(const ZoImage& image, float x, float y, int max_x, int max_y,
                          float* result) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) {
    for (int k = 0; k < 4; ++k) result[k] = 0.0f;
    return;
  }
  // The caller passes the image's own last column and row; anything else is
  // kept inside the image.
  if (max_x < 0 || max_x > image.max_x) max_x = image.max_x;
  if (max_y < 0 || max_y > image.max_y) max_y = image.max_y;
  const AxisTap column = MakeAxisTap(x, max_x, 4);
  const AxisTap row = MakeAxisTap(y, max_y, image.row_step);

  const uint8_t* p = image.PixelAddress(column.first, row.first);
  const uint8_t* right = p + column.step_to_next;
  const uint8_t* below = p + row.step_to_next;
  const uint8_t* lower_right = below + column.step_to_next;
  for (int k = 0; k < 4; ++k) {
    const float p_k = p[k];
    const float top = p_k + column.weight * (static_cast<float>(right[k]) - p_k);
    const float below_k = below[k];
    const float bottom = below_k + column.weight * (static_cast<float>(lower_right[k]) - below_k);
    result[k] = top + row.weight * (bottom - top);
  }
}
