// The patch search's measure and the densification's row of samples, reading
// rows without clamping, give the bytes of their plain statements, over every
// patch corner (every run start) of an odd-sized level, patch sizes of their own
// copy and not, and a table of shifts: whole, fractional, negative, reaching past
// the borders, far off and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "flow/dis_patch_search.h"
#include "flow/level_kernels.h"
#include "tests/flow/flow_test_util.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An odd-sized level: two textured images and the current one's gradients.
class DisKernelsTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 45, kHeight = 31;
  DisKernelsTest() {
    flow_test::FillUniform(current_, 1, 0.0f, 255.0f);
    flow_test::FillUniform(other_, 2, 0.0f, 255.0f);
    ComputeGradients(current_, grad_x_, grad_y_);
  }
  ZoImage current_{kWidth, kHeight, 1, ZoFloat, 0}, other_{kWidth, kHeight, 1, ZoFloat, 0};
  ZoImage grad_x_{kWidth, kHeight, 1, ZoFloat, 0}, grad_y_{kWidth, kHeight, 1, ZoFloat, 0};
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kShifts[][2] = {{0.0f, 0.0f},    {3.0f, -2.0f},   {0.3f, 0.7f},    {-5.25f, 2.125f},
                            {-0.001f, 0.0f}, {12.5f, -9.75f}, {-40.0f, 30.0f}, {1e9f, -1e9f},
                            {kNan, 1.5f},    {2.5f, kNan}};

TEST_F(DisKernelsTest, MeasurePatchGivesThePlainBytes) {
  const PatchImages images{FloatRows(current_), FloatRows(grad_x_), FloatRows(grad_y_),
                           FloatRows(other_)};
  const PatchTemplate patch{0.75f, -1.5f, 0.01f, 0.002f, 0.02f, true};
  for (const int size : {8, 5, 13}) {
    for (const auto& shift : kShifts) {
      for (int y0 = 0; y0 + size <= kHeight; ++y0) {
        for (int x0 = 0; x0 + size <= kWidth; ++x0) {
          const PatchMismatch fast = MeasurePatch(images, patch, x0, y0, size, shift[0], shift[1]);
          const PatchMismatch plain =
              MeasurePatchPlain(images, patch, x0, y0, size, shift[0], shift[1]);
          ASSERT_TRUE(SameBits(fast.along_x, plain.along_x) &&
                      SameBits(fast.along_y, plain.along_y) &&
                      SameBits(fast.squared_error, plain.squared_error))
              << "first difference at a patch of " << size << " at (" << x0 << ", " << y0
              << ") shifted by (" << shift[0] << ", " << shift[1] << ")";
        }
      }
    }
  }
}

TEST_F(DisKernelsTest, SampleShiftedRunGivesThePlainBytes) {
  const FloatRows other(other_);
  for (const int count : {8, 1, kMaxPatchSize}) {
    for (const auto& uv : kShifts) {
      const PatchShift shift = ShiftOf(other, uv[0], uv[1]);
      for (int y = 0; y < kHeight; ++y) {
        for (int x0 = 0; x0 + count <= kWidth; ++x0) {
          float run[kMaxPatchSize];
          SampleShiftedRun(other, shift, x0, y, count, run);
          for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(SameBits(run[i], SampleShifted(other, shift, x0 + i, y)))
                << "first difference at (" << x0 + i << ", " << y << ") shifted by (" << uv[0]
                << ", " << uv[1] << ")";
          }
        }
      }
    }
  }
}

}  // namespace
