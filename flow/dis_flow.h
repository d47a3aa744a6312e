// Dense inverse search (Kroeger et al., 2016): the flow between two grey images
// of one base size, searched coarse to fine over a pyramid deep enough to follow
// a pan of an eighth of the width a frame. At each level from the coarsest to
// the finest searched: a sparse grid of patches each finds its displacement by
// inverse-compositional Lucas-Kanade, starting from the coarser level's flow;
// the patch flows are densified, weighting each by its photometric error; a
// variational refinement smooths and sharpens the dense flow. Levels finer than
// the finest searched are upsampled.
//
// Every stage splits its rows through image/parallel_split.h, each row computed
// from its inputs alone in a fixed order: the bytes do not depend on the thread
// count.
#pragma once

#include <memory>
#include <vector>

#include "flow/dis_patch_search.h"
#include "flow/dis_refine.h"
#include "image/zo_image.h"

struct DisSettings {
  int finest_level = 1;  // searched down to this level (0 the base), then upsampled
  int patch_size = 8;
  int patch_stride = 4;
  int search_iterations = 8;          // Gauss-Newton steps per patch at the finest level
  int coarse_search_iterations = 16;  // and at the coarser levels, which cost little
  float level_blur_radius = 2.0f;  // Gaussian smoothing of each reduced level
  RefineSettings refine;
};

class DisFlowEstimator {
 public:
  // Holds the pyramids for a base size (negative counts as 0). Throws
  // ZoErrNoMemory or std::bad_alloc.
  DisFlowEstimator(int width, int height, const DisSettings& settings = DisSettings());
  ~DisFlowEstimator();
  DisFlowEstimator(const DisFlowEstimator&) = delete;
  DisFlowEstimator& operator=(const DisFlowEstimator&) = delete;

  // The coarsest level searched for a base size: the first at which a pan of an
  // eighth of the width is within a quarter of a patch, or the last whose sides still
  // hold a patch; never finer than the finest level searched.
  static int CoarsestLevelFor(int width, int height, const DisSettings& settings);

  // Writes the flow (u, v) from `current` to `previous` into `out`:
  // current(x, y) ~ previous(x + u, y + v), in base pixels. Inputs must be
  // one-channel float images of the base size; `out` takes two float channels
  // at least that size. Other inputs are refused with a message on stderr and
  // `out` left as it is, as ZoFlowEstimator does.
  void ComputeFlow(ZoImage& out, const ZoImage& current, const ZoImage& previous);

  // The flows from `current` to `previous` and to `next`: the bytes of two
  // ComputeFlow calls, with the current image's pyramid, derivatives and patch
  // templates made once.
  void ComputeFlowPair(ZoImage& out_previous, ZoImage& out_next, const ZoImage& current,
                       const ZoImage& previous, const ZoImage& next);

  int width() const { return width_; }
  int height() const { return height_; }
  int finest_level() const { return finest_level_; }
  int coarsest_level() const { return coarsest_level_; }

 private:
  struct Level;

  bool AcceptsInputs(const ZoImage& out, const ZoImage& current, const ZoImage& other) const;
  void PrepareCurrent(const ZoImage& current);
  void PrepareOther(const ZoImage& other);
  void Solve(ZoImage& out);

  DisSettings settings_;
  int width_;
  int height_;
  int finest_level_;
  int coarsest_level_;
  std::vector<std::unique_ptr<Level>> levels_;
};
