/*
 * Computes the flow between two host frames on a grid of half or quarter their size and copies it
 * into the caller's field. Compute sizes the result first, has PrepareFor build or keep the
 * working images, reduces both frames to grey and runs the estimator on them. Those images are
 * overwritten by each computation, so calls on one exporter must not overlap.
 */
#include "cli/flow_export.h"

#include <cstring>
#include <new>

#include "cli/cli_error.h"
#include "flow/flow_estimator.h"
#include "host/grey_frames.h"
#include "host/host_frames.h"
#include "image/zo_image.h"

namespace {

PF_LayerDef LayerOf(const HostFrame& frame) {
  return const_cast<HostFrame&>(frame).AsLayer();  // AsLayer only borrows; nothing is written
}

}  // namespace

FlowExporter::FlowExporter(bool high_quality, bool older_host)
    : high_quality_(high_quality), older_host_(older_host) {}

FlowExporter::~FlowExporter() = default;

// The working images live from frame to frame and change only with the size.
void FlowExporter::PrepareFor(int32_t output_width, int32_t output_height, int reduced_width,
                              int reduced_height) {
  // work_ is reset first and assigned last, so an allocation that throws midway leaves it null and
  // the next call rebuilds everything, even at an unchanged size.
  if (work_ && field_ && output_width_ == output_width && output_height_ == output_height) return;
  work_.reset();
  estimator_.reset();
  output_width_ = output_width;
  output_height_ = output_height;
  field_.reset(new ZoImage(reduced_width, reduced_height, 2, ZoFloat, 0));
  current_grey_.reset(new ZoImage(reduced_width, reduced_height, 1, ZoFloat, 0));
  previous_grey_.reset(new ZoImage(reduced_width, reduced_height, 1, ZoFloat, 0));
  estimator_.reset(new ZoFlowEstimator(reduced_width, reduced_height));
  work_.reset(new GreyWorkImages(
      GreyReduction{output_width, output_height, high_quality_, older_host_}));
}

void FlowExporter::Compute(int32_t output_width, int32_t output_height,
                           const HostFrame* current, const HostFrame* previous,
                           FlowField& result) {
  // The division drops remainders: 1920 x 1083 gives 960 x 541 at high quality and 480 x 270
  // otherwise.
  const int factor = high_quality_ ? 2 : 4;
  result.Reset(output_width / factor, output_height / factor);
  if (current == nullptr || previous == nullptr || current->empty() || previous->empty() ||
      result.width < 2 || result.height < 2) {
    return;
  }
  try {
    PrepareFor(output_width, output_height, result.width, result.height);
    const GreyReduction reduction{output_width, output_height, high_quality_, older_host_};
    MakeReducedGrey(WrapHostFrame(LayerOf(*current)), reduction, *work_, *current_grey_);
    MakeReducedGrey(WrapHostFrame(LayerOf(*previous)), reduction, *work_, *previous_grey_);
    estimator_->ComputeFlow(*field_, *current_grey_, *previous_grey_);
  } catch (const std::bad_alloc&) {
    work_.reset();
    field_.reset();
    throw CliError("out of memory while computing the flow for --flow-out");
  } catch (const ZoErr&) {
    work_.reset();
    field_.reset();
    throw CliError("out of memory while computing the flow for --flow-out");
  }
  for (int y = 0; y < result.height; ++y) {
    // Each pixel is two floats, u and v, so at width 960 row 3 starts at float 5760. Going row by
    // row lets field_ keep its own row stride.
    std::memcpy(&result.uv[2u * y * result.width], field_->PixelAddress(0, y),
                sizeof(float) * 2u * result.width);
  }
}
