#include "host/progress_reporters.h"

#include <cmath>
#include <cstdint>

#include "host/effect_main.h"

namespace {

constexpr float kProgressHalf = 500.0f;
constexpr int32_t kProgressTotal = 1000;
constexpr double kRoundingOffset = 0.5;

// Calls the host's progress callback with round(value) of 1000. Reports nothing
// without a current host context or callback, or for a NaN value; values beyond
// the int32 range are held at its ends.
void ReportToHost(double value) {
  PF_InData* in_data = CurrentHostContext();
  if (in_data == nullptr || in_data->inter.progress == nullptr) return;
  if (std::isnan(value)) return;
  const double rounded = std::trunc(value + kRoundingOffset);
  int32_t current;
  if (rounded >= 2147483647.0) {
    current = INT32_MAX;
  } else if (rounded <= -2147483648.0) {
    current = INT32_MIN;
  } else {
    current = static_cast<int32_t>(rounded);
  }
  in_data->inter.progress(in_data->effect_ref, current, kProgressTotal);
}

}  // namespace

void FlowPhaseProgress::Report(float fraction) {
  ReportToHost(static_cast<double>(fraction) * kProgressHalf);
}

void BlurPhaseProgress::Report(float fraction) {
  ReportToHost((static_cast<double>(fraction) + 1.0) * kProgressHalf);
}
