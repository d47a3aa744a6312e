// Reporters that turn library fractions into host progress: the flow phase fills
// 0 to 500 of 1000, the blur phase 500 to 1000.
#pragma once

#include "image/progress.h"

class FlowPhaseProgress : public ProgressReporter {
 public:
  void Report(float fraction) override;
};

class BlurPhaseProgress : public ProgressReporter {
 public:
  void Report(float fraction) override;
};
