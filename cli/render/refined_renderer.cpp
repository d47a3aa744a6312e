/*
 * Renders a frame by first copying the input to the output, then blurring over that copy where a
 * motion can be measured. RenderFrame decides whether there is work and catches the core's
 * failures, MeasureAndBlur takes the session through its steps, and MakeNeighbourGreys supplies
 * the greys they need. Those greys outlive a call, and last_index_ tells whether they still fit
 * the next frame, so rendering in ascending order saves remaking them. LastMotion reads back the
 * field of the latest render.
 */
#include "cli/render/refined_renderer.h"

#include <cstring>
#include <new>

#include "cli/media/flow_files.h"
#include "effect/motion_sequence.h"
#include "image/progress.h"
#include "image/zo_error.h"
#include "image/zo_image.h"

namespace {

// The frame as a borrowed 4-channel 8-bit image; the core only reads it.
ZoImage ImageOf(const HostFrame& frame) {
  return ZoImage(const_cast<uint8_t*>(frame.bytes()), frame.width(), frame.height(),
                 frame.rowbytes(), 4, ZoUInt8, 0);
}

// Goes row by row because the frames may differ in rowbytes; `to` must be at least as large as
// `from`.
void CopyFrame(const HostFrame& from, HostFrame& to) {
  for (int32_t y = 0; y < from.height(); ++y)
    std::memcpy(&to.at(0, y), &from.at(0, y), static_cast<size_t>(from.width()) * kHostPixelBytes);
}

// The core's progress as the host module shows it: the flows up to half, the
// blur from half to the end, out of 1000.
class HalvesProgress final : public ProgressReporter {
 public:
  HalvesProgress(const std::function<void(int32_t, int32_t)>& observer, int half)
      : observer_(observer), half_(half) {
    SetProgressReporter(observer_ ? this : nullptr);
  }
  // Also runs when the measuring or blurring throws, so the core keeps no pointer to a dead
  // object.
  ~HalvesProgress() override { SetProgressReporter(nullptr); }
  HalvesProgress(const HalvesProgress&) = delete;
  HalvesProgress& operator=(const HalvesProgress&) = delete;

  void Report(float fraction) override {
    const float clamped = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    // For half 1 and a fraction of 0.5 this gives 500 * 1.5 = 750 of 1000.
    observer_(static_cast<int32_t>(500.0f * (static_cast<float>(half_) + clamped)), 1000);
  }

 private:
  // A reference, so the observer must outlive this object.
  const std::function<void(int32_t, int32_t)>& observer_;
  int half_;
};

}  // namespace

RefinedRenderer::RefinedRenderer(const RefinedSettings& settings)
    : settings_(settings), motion_(new MotionSequence()) {}

RefinedRenderer::~RefinedRenderer() = default;

FrameReport RefinedRenderer::RenderFrame(int64_t index, HostFrame& input, HostFrame& output) {
  measured_ = false;
  CopyFrame(input, output);
  plan_ = PlanFrame(input.width(), input.height(), settings_.high_quality, settings_.older_host);
  const HostFrame* current = motion_frames_ ? motion_frames_(index) : nullptr;
  FrameReport report;
  const bool nothing_to_do = settings_.amount == 0.0f && !settings_.motion_wanted;
  if (nothing_to_do || current == nullptr || current->empty()) {
    // The session does not advance for this frame, so the next one must not take its greys for
    // neighbours.
    last_index_.reset();
    return report;
  }
  try {
    return MeasureAndBlur(index, *current, input, output);
  } catch (const ZoErr&) {
  } catch (const std::bad_alloc&) {
  }
  // The session has dropped what it kept; the next frame starts afresh.
  last_index_.reset();
  measured_ = false;
  // The blur may have failed with the output partly written.
  CopyFrame(input, output);
  report.came_back_unblurred = true;
  return report;
}

// The greys of the frames around `index`: those of the frame before and of this
// one carry over from the render of the frame before; the one after is new.
void RefinedRenderer::MakeNeighbourGreys(int64_t index, const HostFrame& current) {
  // Frame 7 after frame 6 keeps the greys; frame 9 after frame 6 drops them.
  const bool follows = last_index_ && *last_index_ == index - 1;
  if (!follows) motion_->Forget();
  if (!motion_->HasGrey(GreyRole::kCurrent)) motion_->MakeGrey(GreyRole::kCurrent, ImageOf(current));
  const HostFrame* previous = index > 0 ? motion_frames_(index - 1) : nullptr;
  if (previous != nullptr && !previous->empty() && !motion_->HasGrey(GreyRole::kPrevious))
    motion_->MakeGrey(GreyRole::kPrevious, ImageOf(*previous));
  const HostFrame* next = motion_frames_(index + 1);
  if (next != nullptr && !next->empty()) motion_->MakeGrey(GreyRole::kNext, ImageOf(*next));
}

FrameReport RefinedRenderer::MeasureAndBlur(int64_t index, const HostFrame& current,
                                            HostFrame& input, HostFrame& output) {
  FrameReport report;
  // Clearing the index makes MakeNeighbourGreys forget the greys and build them anew.
  if (motion_->Replan(plan_)) last_index_.reset();
  if (!motion_->Measures()) return report;  // too small for the flow
  MakeNeighbourGreys(index, current);
  // Set before measuring because both returns below advance the session; RenderFrame resets it
  // after a throw.
  last_index_ = index;
  if (!motion_->HasGrey(GreyRole::kPrevious) && !motion_->HasGrey(GreyRole::kNext)) {
    motion_->Advance();
    return report;
  }
  {
    const HalvesProgress progress(progress_observer_, 0);
    report.motion_from = motion_->MeasureMotionAtFrame();
  }
  // Set before the blur, so an amount of 0 with motion_wanted still gives LastMotion a field.
  report.measured_motion = measured_ = true;
  if (settings_.amount != 0.0f) {
    const HalvesProgress progress(progress_observer_, 1);
    // Borrows the output's own pixels, so the blur lands directly in the frame.
    ZoImage output_image = ImageOf(output);
    motion_->Blur(ImageOf(input), settings_.amount, output_image, FieldRole::kMotionAtFrame,
                  BlurLook::kRefined);
  }
  motion_->Advance();
  return report;
}

bool RefinedRenderer::LastMotion(FlowField& field) const {
  field.Reset(plan_.flow_width, plan_.flow_height);
  if (!measured_) return true;
  const ZoImage& motion = motion_->Field(FieldRole::kMotionAtFrame);
  for (int y = 0; y < field.height; ++y) {
    // Each pixel has two floats: at width 240, row 3 starts at element 1440.
    std::memcpy(&field.uv[2u * y * field.width], motion.PixelAddress(0, y),
                sizeof(float) * 2u * field.width);
  }
  return true;
}
