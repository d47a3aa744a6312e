// Grey images of known motion for the flow tests, and the end-point error of a
// measured flow against the true one.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "image/zo_image.h"
#include "tests/flow/flow_test_util.h"

namespace flow_test {

// The true flow at a pixel, and whether it counts (false: no measure there).
struct TrueFlow {
  double u;
  double v;
  bool counts;
};

inline std::unique_ptr<ZoImage> GreyImage(int width, int height,
                                          const std::function<double(int, int)>& grey) {
  auto image = std::make_unique<ZoImage>(width, height, 1, ZoFloat, 0);
  FillWith(*image, [&](int x, int y, int) { return grey(x, y); });
  return image;
}

inline std::unique_ptr<ZoImage> FlowImage(int width, int height) {
  return std::make_unique<ZoImage>(width, height, 2, ZoFloat, 0);
}

// Mean end-point error over the pixels the truth counts, at least `margin` inside.
inline double MeanEndPointError(const ZoImage& flow, int margin,
                                const std::function<TrueFlow(int, int)>& truth) {
  double sum = 0.0;
  long long count = 0;
  for (int y = margin; y < flow.height - margin; ++y) {
    for (int x = margin; x < flow.width - margin; ++x) {
      const TrueFlow t = truth(x, y);
      if (!t.counts) continue;
      const double du = Get(flow, x, y, 0) - t.u;
      const double dv = Get(flow, x, y, 1) - t.v;
      sum += std::sqrt(du * du + dv * dv);
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace flow_test
