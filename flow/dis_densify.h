// The dense step of dense inverse search: every pixel's flow is the mean of the
// flows of the patches that hold it, each weighted by how well it explains the
// pixel: 1 / max(1, |other(x + u) - current(x)|), the other image sampled as
// the patch search samples it.
#pragma once

#include <vector>

#include "flow/dis_patch_search.h"
#include "image/zo_image.h"

// `patch_flows` as SearchPatches writes it; `flow` two float channels at the
// grid's size.
void DensifyPatchFlows(const PatchGrid& grid, const std::vector<float>& patch_flows,
                       const ZoImage& current, const ZoImage& other, ZoImage& flow);
