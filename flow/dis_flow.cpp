// The dense inverse search's pyramids and its coarse-to-fine order.
#include "flow/dis_flow.h"

#include <algorithm>
#include <cstdio>

#include "flow/dis_densify.h"
#include "flow/flow_estimator.h"
#include "flow/pyramid_filters.h"
#include "flow/flow_inputs.h"
#include "image/gaussian_blur.h"

namespace {

std::unique_ptr<ZoImage> NewFloatImage(int width, int height, int channels) {
  return std::unique_ptr<ZoImage>(new ZoImage(width, height, channels, ZoFloat, 0));
}

// Sides of each level: halved, rounded down, as ReduceByTwo makes them.
struct LevelSides {
  int width;
  int height;
};

// Halves step by step, so a short side can reach 0: a side of 5 becomes 2, 1 and 0 at levels 1, 2
// and 3.
LevelSides SidesAt(int width, int height, int level) {
  for (int l = 0; l < level; ++l) {
    width /= 2;
    height /= 2;
  }
  return LevelSides{width, height};
}

// A coarser level: reduced from the finer one, then smoothed, so that it holds
// no aliased detail for the patch search to lock onto.
void ReduceLevel(const ZoImage& finer, ZoImage& coarser, float blur_radius) {
  // The finer level is already smoothed unless it is the base, so the smoothing builds up from
  // level to level.
  ReduceByTwoFrom(finer, coarser);
  if (blur_radius > 0.0f) GaussianBlur(coarser, blur_radius);
}

}  // namespace

// One pyramid level: the two images (level 0 reads the caller's inputs), and at
// the searched levels the current image's derivatives and patch templates, the
// flow and the flow a search starts from.
struct DisFlowEstimator::Level {
  int width = 0;
  int height = 0;
  // Borrowed, not owned. At level 0 both point at the caller's images and are set anew by each
  // call, so they must not be read after it; at the other levels they point at the two images
  // below.
  const ZoImage* current = nullptr;
  const ZoImage* other = nullptr;
  // Null at level 0, which keeps no copy of the inputs.
  std::unique_ptr<ZoImage> current_image, other_image;
  std::unique_ptr<ZoImage> grad_x, grad_y, grad_xx, grad_xy, grad_yy;
  // The flow exists at every level, because the closing upsampling passes through the unsearched
  // ones; the start flow exists only at searched levels.
  std::unique_ptr<ZoImage> flow, start_flow;
  PatchGrid grid{};
  std::vector<PatchTemplate> templates;
};

// Halves until the pan shrinks to the reach or a side would drop below a patch. With patch 8 the
// reach is 2: 1920x1080 has a pan of 240 and stops at level 7 (240 / 128 = 1.875, sides 15x8),
// while 640x360 stops at level 5 (20x11), since halving 11 gives 5.
int DisFlowEstimator::CoarsestLevelFor(int width, int height, const DisSettings& settings) {
  const int patch = std::max(settings.patch_size, 1);
  const double pan = std::max(width, 0) / 8.0;
  const double reach = patch / 4.0;
  int level = 0;
  LevelSides sides{std::max(width, 0), std::max(height, 0)};
  // The bound of 30 keeps the shift within an int.
  while (pan / static_cast<double>(1 << level) > reach && sides.width / 2 >= patch &&
         sides.height / 2 >= patch && level < 30) {
    sides.width /= 2;
    sides.height /= 2;
    ++level;
  }
  int finest = std::max(settings.finest_level, 0);
  // Lowers a requested finest level until both its sides hold a pixel, so the maximum below cannot
  // choose an empty level for a base that has pixels.
  while (finest > 0) {
    const LevelSides at = SidesAt(std::max(width, 0), std::max(height, 0), finest);
    if (at.width >= 1 && at.height >= 1) break;
    --finest;
  }
  return std::max(level, finest);
}

DisFlowEstimator::DisFlowEstimator(int width, int height, const DisSettings& settings)
    : settings_(settings),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      finest_level_(0),
      coarsest_level_(CoarsestLevelFor(width_, height_, settings)) {
  // CoarsestLevelFor may have lowered the request for a small base, so it is capped here too; at
  // least one level is then searched.
  finest_level_ = std::min(std::max(settings.finest_level, 0), coarsest_level_);
  for (int l = 0; l <= coarsest_level_; ++l) {
    auto level = std::make_unique<Level>();
    const LevelSides sides = SidesAt(width_, height_, l);
    level->width = sides.width;
    level->height = sides.height;
    if (l > 0) {
      level->current_image = NewFloatImage(sides.width, sides.height, 1);
      level->other_image = NewFloatImage(sides.width, sides.height, 1);
      level->current = level->current_image.get();
      level->other = level->other_image.get();
    }
    level->flow = NewFloatImage(sides.width, sides.height, 2);
    if (l >= finest_level_) {
      for (auto* image : {&level->grad_x, &level->grad_y, &level->grad_xx, &level->grad_xy,
                          &level->grad_yy}) {
        *image = NewFloatImage(sides.width, sides.height, 1);
      }
      level->start_flow = NewFloatImage(sides.width, sides.height, 2);
      // The sides are raised to 1 only for an empty base, for which the flow calls return before
      // using the grid.
      level->grid = PatchGrid::For(std::max(sides.width, 1), std::max(sides.height, 1),
                                   settings.patch_size, settings.patch_stride);
    }
    levels_.push_back(std::move(level));
  }
}

// Defined here because destroying the levels needs the complete Level type, which the header only
// declares.
DisFlowEstimator::~DisFlowEstimator() = default;

bool DisFlowEstimator::AcceptsInputs(const ZoImage& out, const ZoImage& current,
                                     const ZoImage& other) const {
  if (IsGreyInput(current, width_, height_) && IsGreyInput(other, width_, height_) &&
      CanReceiveFlow(out, width_, height_)) {
    return true;
  }
  std::fputs("calculating flow, incompatible inputs!\n", stderr);
  return false;
}

// The whole pyramid comes first, then the derivatives, then the templates, each being made from
// the one before.
void DisFlowEstimator::PrepareCurrent(const ZoImage& current) {
  levels_[0]->current = &current;
  for (size_t l = 1; l < levels_.size(); ++l) {
    ReduceLevel(*levels_[l - 1]->current, *levels_[l]->current_image, settings_.level_blur_radius);
  }
  for (int l = finest_level_; l <= coarsest_level_; ++l) {
    Level& level = *levels_[l];
    ComputeDerivatives(*level.current, *level.grad_x, *level.grad_y, *level.grad_xx,
                       *level.grad_xy, *level.grad_yy);
    level.templates = MakePatchTemplates(level.grid, *level.grad_x, *level.grad_y);
  }
}

// No derivatives are made here: the patch search takes its gradients from the current image alone.
void DisFlowEstimator::PrepareOther(const ZoImage& other) {
  levels_[0]->other = &other;
  for (size_t l = 1; l < levels_.size(); ++l) {
    ReduceLevel(*levels_[l - 1]->other, *levels_[l]->other_image, settings_.level_blur_radius);
  }
}

// Needs both pyramids prepared. Each level's refined flow becomes the start of the next finer one.
void DisFlowEstimator::Solve(ZoImage& out) {
  std::vector<float> patch_flows;
  for (int l = coarsest_level_; l >= finest_level_; --l) {
    Level& level = *levels_[l];
    if (l == coarsest_level_) {
      const float zero[2] = {0.0f, 0.0f};
      level.start_flow->Fill(zero);
    } else {
      UpsampleFlow(*level.start_flow, *levels_[l + 1]->flow);
    }
    SearchPatches(level.grid, level.templates, *level.current, *level.grad_x, *level.grad_y,
                  *level.other, *level.start_flow,
                  l == finest_level_ ? settings_.search_iterations
                                     : settings_.coarse_search_iterations,
                  patch_flows);
    DensifyPatchFlows(level.grid, patch_flows, *level.current, *level.other, *level.flow);
    const LevelDerivatives derivatives{level.grad_x.get(), level.grad_y.get(),
                                       level.grad_xx.get(), level.grad_xy.get(),
                                       level.grad_yy.get()};
    RefineFlow(*level.flow, *level.current, derivatives, *level.other, settings_.refine);
  }
  // With a finest level of 1 this fills only level 0; with 0 it does nothing, as level 0 was
  // searched itself.
  for (int l = finest_level_ - 1; l >= 0; --l) UpsampleFlow(*levels_[l]->flow, *levels_[l + 1]->flow);
  out.CopyPartFrom(0, 0, *levels_[0]->flow, 0, 0, width_, height_);
}

void DisFlowEstimator::ComputeFlow(ZoImage& out, const ZoImage& current,
                                   const ZoImage& previous) {
  if (!AcceptsInputs(out, current, previous)) return;
  if (width_ == 0 || height_ == 0) return;
  PrepareCurrent(current);
  PrepareOther(previous);
  Solve(out);
}

void DisFlowEstimator::ComputeFlowPair(ZoImage& out_previous, ZoImage& out_next,
                                       const ZoImage& current, const ZoImage& previous,
                                       const ZoImage& next) {
  // Both outputs are checked before any work, so a refused pair leaves both untouched.
  if (!AcceptsInputs(out_previous, current, previous) || !AcceptsInputs(out_next, current, next)) {
    return;
  }
  if (width_ == 0 || height_ == 0) return;
  PrepareCurrent(current);
  PrepareOther(previous);
  Solve(out_previous);
  // Overwrites the pyramid of the previous image, so the first flow must be solved before this.
  PrepareOther(next);
  Solve(out_next);
}
