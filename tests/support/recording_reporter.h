// Progress reporters for the tests: one that records every fraction, and a
// scope that installs a reporter as the process-wide one.
#pragma once

#include <vector>

#include "image/progress.h"

class RecordingReporter : public ProgressReporter {
 public:
  void Report(float fraction) override { fractions.push_back(fraction); }
  std::vector<float> fractions;
};

// Installs `reporter` for the scope's lifetime; none afterwards.
class ReporterScope {
 public:
  explicit ReporterScope(ProgressReporter* reporter) { SetProgressReporter(reporter); }
  ~ReporterScope() { SetProgressReporter(nullptr); }
  ReporterScope(const ReporterScope&) = delete;
  ReporterScope& operator=(const ReporterScope&) = delete;
};
