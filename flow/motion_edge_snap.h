// The boundary pass: motion edges pulled onto the image's edges. Where the
// motion is not trusted (the consistency mask) or the flow changes fast (near a
// motion edge), each flow component is replaced by a weighted median of its
// neighbourhood, each neighbour weighted by how alike its grey is to the pixel's
// and less when its own motion is not trusted. A pixel beside a mover then takes
// the motion of the side whose picture it belongs to.
#pragma once

#include "image/zo_image.h"

struct EdgeSnapSettings {
  int radius = 4;                    // the median's window: (2r + 1)^2 pixels
  int edge_radius = 2;               // the window in which a flow change marks an edge
  float edge_jump = 1.0f;            // a change of either component above this (px)
  float grey_spread = 8.0f;          // grey difference that halves a neighbour's weight
  float untrusted_weight = 0.05f;    // weight factor of a neighbour not trusted
};

// `flow` two float channels; `grey` and `mask` (MarkInconsistentMotion's) one
// float channel, all of one size; mismatched images leave the flow alone.
// Throws ZoErrNoMemory or std::bad_alloc.
void SnapMotionEdges(ZoImage& flow, const ZoImage& grey, const ZoImage& mask,
                     const EdgeSnapSettings& settings = {});
