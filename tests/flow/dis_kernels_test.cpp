// The patch search's measure reading rows without clamping gives the bytes of
// its plain statement, over every patch corner of an odd-sized level and a
// table of shifts: whole, fractional, negative, reaching past the borders,
// far off and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "flow/dis_patch_search.h"
#include "flow/level_kernels.h"
#include "tests/flow/flow_test_util.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DisKernelsTest, MeasurePatchGivesThePlainBytes) {
  const int width = 45, height = 31, size = 8;
  ZoImage current(width, height, 1, ZoFloat, 0), other(width, height, 1, ZoFloat, 0);
  ZoImage grad_x(width, height, 1, ZoFloat, 0), grad_y(width, height, 1, ZoFloat, 0);
  flow_test::FillUniform(current, 1, 0.0f, 255.0f);
  flow_test::FillUniform(other, 2, 0.0f, 255.0f);
  ComputeGradients(current, grad_x, grad_y);
  const PatchImages images{FloatRows(current), FloatRows(grad_x), FloatRows(grad_y),
                           FloatRows(other)};
  const PatchTemplate patch{0.75f, -1.5f, 0.01f, 0.002f, 0.02f, true};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float shifts[][2] = {{0.0f, 0.0f},   {3.0f, -2.0f},  {0.3f, 0.7f},     {-5.25f, 2.125f},
                             {-0.001f, 0.0f}, {12.5f, -9.75f}, {-40.0f, 30.0f}, {1e9f, -1e9f},
                             {nan, 1.5f},    {2.5f, nan}};
  for (const auto& shift : shifts) {
    for (int y0 = 0; y0 + size <= height; ++y0) {
      for (int x0 = 0; x0 + size <= width; ++x0) {
        const PatchMismatch fast = MeasurePatch(images, patch, x0, y0, size, shift[0], shift[1]);
        const PatchMismatch plain =
            MeasurePatchPlain(images, patch, x0, y0, size, shift[0], shift[1]);
        ASSERT_TRUE(SameBits(fast.along_x, plain.along_x) &&
                    SameBits(fast.along_y, plain.along_y) &&
                    SameBits(fast.squared_error, plain.squared_error))
            << "first difference at patch (" << x0 << ", " << y0 << ") shifted by ("
            << shift[0] << ", " << shift[1] << ")";
      }
    }
  }
}

}  // namespace
