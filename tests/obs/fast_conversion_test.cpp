// The conversions' split, vectorised path gives the plain reference's bytes:
// every layout, sizes that leave a partial group of lanes and that split over
// threads, bytes outside the matrix's range, matrices that clamp, with and
// without wide vectors, on one thread and several.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/core_threads.h"
#include "image/wide_vectors.h"
#include "obs/frame_planes.h"
#include "obs/pixel_conversion.h"
#include "obs/plain_pixel_conversion.h"

namespace {

const FrameLayout kLayouts[] = {FrameLayout::kI420, FrameLayout::kNV12, FrameLayout::kI422,
                                FrameLayout::kI444, FrameLayout::kYUY2, FrameLayout::kUYVY,
                                FrameLayout::kYVYU, FrameLayout::kRGBA, FrameLayout::kBGRA,
                                FrameLayout::kBGRX, FrameLayout::kBGR3};

struct Matrix {
  const char* name;
  float m[12];
  float range_min[3], range_max[3];
};

// BT.709 limited range as OBS gives it; BT.601 full range; one whose colours
// leave [0, 1] both ways and whose range is empty for U.
const Matrix kMatrices[] = {
    {"709 limited",
     {1.164384f, 0.0f, 1.792741f, -0.972945f, 1.164384f, -0.213249f, -0.532909f, 0.301483f,
      1.164384f, 2.112402f, 0.0f, -1.133402f},
     {16 / 255.0f, 16 / 255.0f, 16 / 255.0f},
     {235 / 255.0f, 240 / 255.0f, 240 / 255.0f}},
    {"601 full",
     {1.0f, 0.0f, 1.402f, -0.701f, 1.0f, -0.344136f, -0.714136f, 0.529136f, 1.0f, 1.772f, 0.0f,
      -0.886f},
     {0.0f, 0.0f, 0.0f},
     {1.0f, 1.0f, 1.0f}},
    {"clamping",
     {2.5f, -1.3f, 0.7f, -0.4f, -0.9f, 3.1f, 0.2f, 0.6f, 0.3f, 0.8f, -2.2f, 0.1f},
     {0.1f, 0.6f, 0.0f},
     {0.8f, 0.5f, 0.9f}},
};

// A frame of random bytes in every plane, padding included.
struct RandomFrame {
  std::vector<uint8_t> bytes[3];
  FramePlanes planes;

  RandomFrame(FrameLayout layout, int width, int height, const Matrix& matrix, unsigned seed) {
    planes.layout = layout;
    planes.width = width;
    planes.height = height;
    for (int i = 0; i < 12; ++i) planes.yuv.m[i] = matrix.m[i];
    planes.yuv.m[15] = 1.0f;
    for (int k = 0; k < 3; ++k) {
      planes.yuv.range_min[k] = matrix.range_min[k];
      planes.yuv.range_max[k] = matrix.range_max[k];
    }
    const PlaneShape shape = ShapeOf(planes);
    std::mt19937 random(seed);
    for (int p = 0; p < shape.count; ++p) {
      const size_t line = shape.row_bytes[p] + 3;
      bytes[p].resize(line * shape.rows[p]);
      for (uint8_t& byte : bytes[p]) byte = static_cast<uint8_t>(random());
      planes.data[p] = bytes[p].data();
      planes.linesize[p] = static_cast<uint32_t>(line);
    }
  }

  RandomFrame(const RandomFrame& other) : planes(other.planes) {
    for (int p = 0; p < 3; ++p) {
      bytes[p] = other.bytes[p];
      if (planes.data[p] != nullptr) planes.data[p] = bytes[p].data();
    }
  }
};

std::vector<uint8_t> Bytes(const ZoImage& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.PixelAddress(0, y), image.PixelAddress(0, y) + 4 * image.width);
  return bytes;
}

// `own` with about half its pixels changed at random (whole chroma blocks and
// single pixels alike).
void ChangeSome(const ZoImage& own, ZoImage& blurred, unsigned seed) {
  std::mt19937 random(seed);
  for (int y = 0; y < own.height; ++y)
    for (int x = 0; x < own.width; ++x) {
      uint8_t* pixel = blurred.PixelAddress(x, y);
      std::memcpy(pixel, own.PixelAddress(x, y), 4);
      if (random() % 2 == 0) {
        for (int c = 1; c < 4; ++c) pixel[c] = static_cast<uint8_t>(random());
      }
    }
}

class ObsFastConversion : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWideVectorsEnabled(true);
    SetCoreThreadCount(ThreadCountAtStart());
  }
  static int ThreadCountAtStart() {
    static const int count = CoreThreadCount();
    return count;
  }
};

TEST_F(ObsFastConversion, EqualsThePlainReferenceByteForByte) {
  ThreadCountAtStart();
  struct Size {
    int width, height;
  };
  // One pixel; fewer pixels than a group of lanes, odd; odd and split over
  // threads with a partial group at each row's end.
  const Size sizes[] = {{1, 1}, {7, 5}, {333, 211}};
  unsigned seed = 1;
  for (const int threads : {1, 4}) {
    SetCoreThreadCount(threads);
    for (const bool wide : {false, true}) {
      SetWideVectorsEnabled(wide);
      for (const Matrix& matrix : kMatrices)
        for (const Size& size : sizes)
          for (FrameLayout layout : kLayouts) {
            const std::string what = std::string(matrix.name) + " layout " +
                                     std::to_string(static_cast<int>(layout)) + " " +
                                     std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + " threads " +
                                     std::to_string(threads) + (wide ? " wide" : " portable");
            const RandomFrame frame(layout, size.width, size.height, matrix, ++seed);
            ZoImage fast(size.width, size.height, 4, ZoUInt8, 0);
            ZoImage plain(size.width, size.height, 4, ZoUInt8, 0);
            PlanesToHost(frame.planes, fast);
            PlainPlanesToHost(frame.planes, plain);
            ASSERT_EQ(Bytes(fast), Bytes(plain)) << what;

            ZoImage blurred(size.width, size.height, 4, ZoUInt8, 0);
            ChangeSome(plain, blurred, ++seed);
            RandomFrame fast_back = frame, plain_back = frame;
            HostToPlanes(blurred, plain, fast_back.planes);
            PlainHostToPlanes(blurred, plain, plain_back.planes);
            for (int p = 0; p < 3; ++p) ASSERT_EQ(fast_back.bytes[p], plain_back.bytes[p]) << what;
          }
    }
  }
}

}  // namespace
