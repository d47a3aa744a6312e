// A byte-exact comparison of two host frames that names the first differing
// pixel, for tests that compare two ways of rendering the same frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "hostkit/host_frame.h"

inline ::testing::AssertionResult SameFrames(const HostFrame& expected, const HostFrame& actual) {
  if (expected.width() != actual.width() || expected.height() != actual.height())
    return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if (std::memcmp(&expected.at(x, y), &actual.at(x, y), sizeof(PF_Pixel)) != 0)
        return ::testing::AssertionFailure() << "first differing pixel " << x << ", " << y;
  return ::testing::AssertionSuccess();
}
