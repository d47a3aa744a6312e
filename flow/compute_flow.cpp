// Coarse-to-fine flow estimation: band-passed pyramids, then per level from the
// coarsest to the finest three rounds of warp, mismatch, solve and flow smoothing,
// the flow doubled and upsampled between levels.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "flow/flow_estimator.h"
#include "flow/level_kernels.h"
#include "flow/pyramid_filters.h"
#include "flow/flow_inputs.h"
#include "image/gaussian_blur.h"
#include "image/progress.h"

namespace {

constexpr int kIterationsPerLevel = 3;
constexpr float kWindowRadius = 7.0f;
constexpr float kFlowSmoothingRadius = 5.0f;

void CopyWhole(ZoImage& destination, const ZoImage& source) {
  destination.CopyPartFrom(0, 0, source, 0, 0, source.width, source.height);
}

// Reports the flow's own fraction to the reporter the caller had installed, with
// every nested report of the library operations switched off around it.
class FlowProgress {
 public:
  FlowProgress(ProgressReporter* reporter, float total) : reporter_(reporter), total_(total) {}

  void AddAndReport(int64_t pixels) {
    done_ = done_ + static_cast<float>(pixels);
    SetProgressReporter(reporter_);
    ReportProgress(total_ > 0.0f ? done_ / total_ : 1.0f);
    SetProgressReporter(nullptr);
  }

 private:
  ProgressReporter* reporter_;
  float total_;
  float done_ = 0.0f;
};

float ProgressTotal(ZoImage* const* levels, int level_count) {
  int64_t pixels = 0;
  for (int l = 0; l < level_count; ++l) {
    pixels += static_cast<int64_t>(levels[l]->width) * levels[l]->height;
  }
  return static_cast<float>(kIterationsPerLevel * pixels);
}

// Each coarser level is reduced from the finer one, which stays as it is.
void BuildPyramid(ZoImage* const* levels, int level_count) {
  for (int t = 1; t < level_count; ++t) ReduceByTwoFrom(*levels[t - 1], *levels[t]);
}

// The base image copied into a pyramid's finest level, the coarser levels
// reduced from it, and every level band-passed (with `scratch` levels).
void PrepareLevels(ZoImage* const* levels, ZoImage* const* scratch, int level_count,
                   const ZoImage& base) {
  CopyWhole(*levels[0], base);
  BuildPyramid(levels, level_count);
  for (int i = 0; i < level_count; ++i) BandPass(*levels[i], *scratch[i]);
}

// The gradients of `current` and their window tensors: each tensor row made
// just before the blur's row pass smooths it.
void MakeWindowTensors(const ZoImage& current, ZoImage& grad_x, ZoImage& grad_y,
                       ZoImage& tensor) {
  std::atomic<int64_t> suspicious{0};
  GaussianBlurStages stages;
  stages.make_row = [&](int y) {
    suspicious.fetch_add(ComputeGradientsAndTensorRow(current, grad_x, grad_y, tensor, y),
                         std::memory_order_relaxed);
  };
  GaussianBlur(tensor, kWindowRadius, stages);
  ReportSuspiciousGradients(suspicious.load());
}

// From the coarsest level to the finest: the gradients of the current level (and,
// unless kept from a flow before against the same current image, its window
// tensors), then the warped solve-and-smooth rounds; the result, pointing from
// the current image to the other, into `out`.
void SolveLevels(ZoFlowEstimator& e, ZoImage& out, bool tensors_kept, FlowProgress& progress) {
  const int level_count = e.level_count;
  ZoImage** const flow_levels = e.flow_levels;
  ZoImage** const current_levels = e.current_levels;
  ZoImage** const previous_levels = e.previous_levels;
  ZoImage** const grad_x_levels = e.grad_x_levels;
  ZoImage** const grad_y_levels = e.grad_y_levels;
  ZoImage** const tensor_levels = e.tensor_levels;
  ZoImage** const mismatch_levels = e.mismatch_levels;
  const float zero_vector[2] = {0.0f, 0.0f};
  flow_levels[level_count - 1]->Fill(zero_vector);
  for (int j = level_count - 1; j >= 0; --j) {
    ZoImage& current = *current_levels[j];
    ZoImage& grad_x = *grad_x_levels[j];
    ZoImage& grad_y = *grad_y_levels[j];
    ZoImage& tensor = *tensor_levels[j];
    ZoImage& mismatch = *mismatch_levels[j];
    ZoImage& flow = *flow_levels[j];
    if (tensors_kept) {
      ComputeGradients(current, grad_x, grad_y);
    } else {
      MakeWindowTensors(current, grad_x, grad_y, tensor);
    }
    for (int iteration = 0; iteration < kIterationsPerLevel; ++iteration) {
      // The mismatch made row by row in the blur's row pass, and the solve done
      // block by block in its column pass: the flow is read by the first and
      // written by the second, never both at once.
      GaussianBlurStages stages;
      stages.make_row = [&](int y) {
        ComputeMismatchRow(*previous_levels[j], current, grad_x, grad_y, flow, mismatch, y);
      };
      stages.use_columns = [&](int x, int count) {
        SolveFlowColumns(flow, tensor, mismatch, x, count);
      };
      GaussianBlur(mismatch, kWindowRadius, stages);
      GaussianBlur(flow, kFlowSmoothingRadius);
      progress.AddAndReport(static_cast<int64_t>(flow_levels[j]->width) * flow_levels[j]->height);
    }
    if (j > 0) UpsampleFlow(*flow_levels[j - 1], *flow_levels[j]);
  }
  NegateFlow(*flow_levels[0]);
  CopyWhole(out, *flow_levels[0]);
}

}  // namespace

void ZoFlowEstimator::ComputeFlow(ZoImage& out, const ZoImage& current,
                                  const ZoImage& previous) {
  // More than one input channel, or an output that cannot take the field, would
  // make the copies below reach outside an image: such inputs are incompatible.
  if (!IsGreyInput(current, width, height) || !IsGreyInput(previous, width, height) ||
      !CanReceiveFlow(out, width, height)) {
    std::fputs("calculating flow, incompatible inputs!\n", stderr);
    return;
  }
  ProgressReporter* const reporter = GetProgressReporter();
  SetProgressReporter(nullptr);
  PrepareLevels(previous_levels, grad_x_levels, level_count, previous);
  PrepareLevels(current_levels, grad_x_levels, level_count, current);
  FlowProgress progress(reporter, ProgressTotal(flow_levels, level_count));
  SolveLevels(*this, out, false, progress);
  SetProgressReporter(reporter);
}

void ZoFlowEstimator::ComputeFlowPair(ZoImage& out_previous, ZoImage& out_next,
                                      const ZoImage& current, const ZoImage& previous,
                                      const ZoImage& next) {
  if (!IsGreyInput(current, width, height) || !IsGreyInput(previous, width, height) ||
      !IsGreyInput(next, width, height) || !CanReceiveFlow(out_previous, width, height) ||
      !CanReceiveFlow(out_next, width, height)) {
    std::fputs("calculating flow, incompatible inputs!\n", stderr);
    return;
  }
  ProgressReporter* const reporter = GetProgressReporter();
  SetProgressReporter(nullptr);
  PrepareLevels(current_levels, grad_x_levels, level_count, current);
  FlowProgress progress(reporter, 2.0f * ProgressTotal(flow_levels, level_count));
  PrepareLevels(previous_levels, grad_x_levels, level_count, previous);
  SolveLevels(*this, out_previous, false, progress);
  // The current pyramid and its window tensors serve the second flow as they are.
  PrepareLevels(previous_levels, grad_x_levels, level_count, next);
  SolveLevels(*this, out_next, true, progress);
  SetProgressReporter(reporter);
}
