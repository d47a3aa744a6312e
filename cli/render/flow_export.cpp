#include "cli/render/flow_export.h"

#include <cstring>
#include <mutex>
#include <new>

#include "cli/cli_error.h"
#include "effect/effect_lock.h"
#include "effect/frame_plan.h"
#include "effect/motion_measurement.h"
#include "image/zo_image.h"

namespace {

// The frame as a borrowed 4-channel 8-bit image; the core only reads it.
ZoImage ImageOf(const HostFrame& frame) {
  return ZoImage(const_cast<uint8_t*>(frame.bytes()), frame.width(), frame.height(),
                 frame.rowbytes(), 4, ZoUInt8, 0);
}

}  // namespace

FlowExporter::FlowExporter(bool high_quality, bool older_host)
    : high_quality_(high_quality), older_host_(older_host) {}

FlowExporter::~FlowExporter() = default;

// The measurement and its images live from frame to frame and change only with
// the plan.
void FlowExporter::MeasureInto(const FramePlan& plan, const HostFrame& current,
                               const HostFrame& previous) {
  std::lock_guard<std::mutex> lock(EffectMutex());
  if (!measurement_ || !field_ || measurement_->plan() != plan) {
    measurement_.reset();
    field_.reset();
    measurement_ = std::make_unique<MotionMeasurement>(plan);
    field_ = measurement_->NewField();
    current_grey_ = measurement_->NewGrey();
    previous_grey_ = measurement_->NewGrey();
  }
  measurement_->MakeGrey(ImageOf(current), *current_grey_);
  measurement_->MakeGrey(ImageOf(previous), *previous_grey_);
  measurement_->MeasureFlow(*current_grey_, *previous_grey_, *field_);
}

void FlowExporter::Compute(int32_t output_width, int32_t output_height,
                           const HostFrame* current, const HostFrame* previous,
                           FlowField& result) {
  const FramePlan plan = PlanFrame(output_width, output_height, high_quality_, older_host_);
  result.Reset(plan.flow_width, plan.flow_height);
  if (current == nullptr || previous == nullptr || current->empty() || previous->empty() ||
      !plan.HasFlow()) {
    return;
  }
  try {
    MeasureInto(plan, *current, *previous);
  } catch (const std::bad_alloc&) {
    measurement_.reset();
    field_.reset();
    throw CliError("out of memory while computing the flow for --flow-out");
  } catch (const ZoErr&) {
    measurement_.reset();
    field_.reset();
    throw CliError("out of memory while computing the flow for --flow-out");
  }
  for (int y = 0; y < result.height; ++y) {
    std::memcpy(&result.uv[2u * y * result.width], field_->PixelAddress(0, y),
                sizeof(float) * 2u * result.width);
  }
}
