/*
 * Runs the classic blur by handing the fast span function to the shared driver, with or without a
 * finishing functor for the same pass, and offers a separate bilinear sampler for single positions
 * that tolerates empty images and positions outside the frame.
 */
#include "blur/flow_motion_blur.h"

#include "blur/interpolation.h"
#include "blur/motion_blur_driver.h"
#include "blur/motion_blur_fast.h"
#include "image/bilinear_edge.h"

void ZoFlowMotionBlur(ZoImage& output, const ZoImage& source, const ZoImage& flow, float amount,
                      int high_quality) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanFast);
}

void ZoFlowMotionBlurThenMap(ZoImage& output, const ZoImage& source, const ZoImage& flow,
                             float amount, int high_quality, PixelFunctor& finish) {
  RunFlowMotionBlur(output, source, flow, amount, high_quality, BlurSpanFast, &finish);
}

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
  // The edge rule of image/bilinear_edge.h, clamped: any position reads inside.
  const BilinearTap column = BilinearAxis(max_x).ClampedTapAt(x);
  const BilinearTap row = BilinearAxis(max_y).ClampedTapAt(y);

  const uint8_t* p = image.PixelAddress(column.first, row.first);
  const uint8_t* right = p + column.step * 4;
  const uint8_t* below = p + static_cast<ptrdiff_t>(row.step) * image.row_step;
  const uint8_t* lower_right = below + column.step * 4;
  for (int k = 0; k < 4; ++k) {
    // Value is named as float because deduction from the bytes would give uint8_t and truncate
    // each intermediate result. Corners 10, 20, 30, 40 with weights 0.5 and 0.25 give 15 and 35,
    // then 20.
    result[k] = InterpolateBilinear<float>(p[k], right[k], below[k], lower_right[k], column.weight,
                                           row.weight);
  }
}
