// Dense coarse-to-fine Lucas-Kanade flow between two grey images of one base size.
#pragma once

#include "image/zo_image.h"

class ZoFlowEstimator {
 public:
  // Builds the seven per-level pyramids for a base size. Throws ZoErrNoMemory,
  // after freeing everything it made.
  ZoFlowEstimator(int width, int height);
  virtual ~ZoFlowEstimator();

  // Estimators live in AllocateOrThrow memory, like the images they own.
  static void* operator new(size_t bytes);
  static void operator delete(void* memory);

  ZoFlowEstimator(const ZoFlowEstimator&) = delete;
  ZoFlowEstimator& operator=(const ZoFlowEstimator&) = delete;

  // Number of pyramid levels for a base size: halve while both sides stay >= 30.
  static int LevelCountFor(int width, int height);

  // Writes the flow field (u, v) from `current` to `previous` into `out`:
  // current(x, y) ~ previous(x + u, y + v), in base pixels.
  void ComputeFlow(ZoImage& out, const ZoImage& current, const ZoImage& previous);

  // The flows from `current` to `previous` and from `current` to `next` in one
  // go: the bytes of ComputeFlow(out_previous, current, previous) and then
  // ComputeFlow(out_next, current, next), with the current image's pyramid and
  // window tensors made once for both. Progress runs from 0 to 1 over the two.
  void ComputeFlowPair(ZoImage& out_previous, ZoImage& out_next, const ZoImage& current,
                       const ZoImage& previous, const ZoImage& next);

  // One per-pixel least-squares update of `flow` from the window means.
  void SolveFlowUpdate(ZoImage& flow, const ZoImage& tensor, const ZoImage& mismatch);

  int width;
  int height;
  ZoImage** tensor_levels;
  ZoImage** mismatch_levels;
  ZoImage** previous_levels;
  ZoImage** current_levels;
  ZoImage** flow_levels;
  ZoImage** grad_x_levels;
  ZoImage** grad_y_levels;
  int level_count;
};

// Overwrites every pixel of `fine` with twice the bilinearly sampled `coarse`
// flow, the corner pixels of both grids corresponding.
void UpsampleFlow(ZoImage& fine, const ZoImage& coarse);
