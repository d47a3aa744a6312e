/*
 * Measures the motion between two host frames again for export as a flow field. For each pair, the
 * same planning function that sizes the effect's work sets the field's size, the kept motion
 * session is replanned to it and measures the pair, and the result is copied out. Each call
 * depends only on the frames and sizes passed in, and core exceptions leave as CliError.
 */
#include "cli/render/flow_export.h"

#include <cstring>
#include <new>

#include "cli/base/cli_error.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "image/zo_error.h"
#include "image/zo_image.h"

namespace {

// The frame as a borrowed 4-channel 8-bit image; the core only reads it.
ZoImage ImageOf(const HostFrame& frame) {
  return ZoImage(const_cast<uint8_t*>(frame.bytes()), frame.width(), frame.height(),
                 frame.rowbytes(), 4, ZoUInt8, 0);
}

}  // namespace

FlowExporter::FlowExporter(bool high_quality, bool older_host)
    : high_quality_(high_quality), older_host_(older_host), motion_(new MotionSequence()) {}

FlowExporter::~FlowExporter() = default;

void FlowExporter::Compute(int32_t output_width, int32_t output_height,
                           const HostFrame* current, const HostFrame* previous,
                           FlowField& result) {
  const FramePlan plan = PlanFrame(output_width, output_height, high_quality_, older_host_);
  // Sized before the early return, so a frame without a pair still yields a field of the planned
  // size.
  result.Reset(plan.flow_width, plan.flow_height);
  if (current == nullptr || previous == nullptr || current->empty() || previous->empty() ||
      !plan.HasFlow()) {
    return;
  }
  try {
    motion_->Replan(plan);
    motion_->MeasurePair(ImageOf(*current), ImageOf(*previous));
  } catch (const std::bad_alloc&) {
    throw CliError("out of memory while computing the flow for --flow-out");
  } catch (const ZoErr&) {
    throw CliError("out of memory while computing the flow for --flow-out");
  }
  const ZoImage& field = motion_->Field(FieldRole::kAgainstPrevious);
  for (int y = 0; y < result.height; ++y) {
    // The destination rows are packed at two floats per pixel: in a field 320 wide, row 3 starts
    // at float 1920.
    std::memcpy(&result.uv[2u * y * result.width], field.PixelAddress(0, y),
                sizeof(float) * 2u * result.width);
  }
}
