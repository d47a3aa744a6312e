// The variational refinement of dense inverse search: the flow at one pyramid
// level improved by a few fixed-point iterations on an energy of brightness
// constancy, gradient constancy and smoothness, each under a robust penalty
// sqrt(s^2 + eps^2), linearised about the flow it starts from. Each iteration
// solves for the increment with red-black over-relaxation: a pixel of one colour
// reads only pixels of the other, so any split of the rows gives the same floats.
#pragma once

#include "image/zo_image.h"

struct RefineSettings {
  int iterations = 5;        // fixed-point iterations (robust weights renewed)
  int sweeps = 1;            // red-black sweeps per iteration
  float intensity = 5.0f;    // weight of brightness constancy
  float gradient = 10.0f;    // weight of gradient constancy
  float smoothness = 20.0f;  // weight of smoothness
  float relaxation = 1.6f;   // over-relaxation factor
};

// The current level's derivatives, shared by both flows of a frame.
struct LevelDerivatives {
  const ZoImage* grad_x;
  const ZoImage* grad_y;
  const ZoImage* grad_xx;
  const ZoImage* grad_xy;
  const ZoImage* grad_yy;
};

// Writes the five derivative images of `image` (all of its size): the gradients
// of level_kernels.h, then the gradients of those.
void ComputeDerivatives(const ZoImage& image, ZoImage& grad_x, ZoImage& grad_y, ZoImage& grad_xx,
                        ZoImage& grad_xy, ZoImage& grad_yy);

// `flow` (two float channels) from `current` towards `other`, all at one size.
// Pixels whose flow leaves the image keep only the smoothness term. Throws
// ZoErrNoMemory.
void RefineFlow(ZoImage& flow, const ZoImage& current, const LevelDerivatives& derivatives,
                const ZoImage& other, const RefineSettings& settings);
