// Fixture for tests that run the wide vector copies of a loop against the
// portable ones: skipped where the processor has no wide vector unit, and
// restores the process's choice after each test.
#pragma once

#include <gtest/gtest.h>

#include "image/wide_vectors.h"

class WideVectorsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WideVectorsAvailable()) GTEST_SKIP() << "this processor has no wide vector unit";
    was_enabled_ = WideVectorsEnabled();
  }
  void TearDown() override { SetWideVectorsEnabled(was_enabled_); }

 private:
  bool was_enabled_ = false;
};
