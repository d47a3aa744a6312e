#include "cli/render/own_core_renderer.h"

#include <cstring>
#include <new>
#include <optional>

#include "cli/media/flow_files.h"
#include "effect/motion_stream.h"
#include "image/progress.h"
#include "image/zo_error.h"
#include "image/zo_image.h"

namespace {

// The frame as a borrowed 4-channel 8-bit image; the core only reads it.
ZoImage ImageOf(const HostFrame& frame) {
  return ZoImage(const_cast<uint8_t*>(frame.bytes()), frame.width(), frame.height(),
                 frame.rowbytes(), 4, ZoUInt8, 0);
}

void CopyFrame(const HostFrame& from, HostFrame& to) {
  for (int32_t y = 0; y < from.height(); ++y)
    std::memcpy(&to.at(0, y), &from.at(0, y), static_cast<size_t>(from.width()) * kHostPixelBytes);
}

// One half of the core's progress as the host module shows it: the measurement
// up to half, the blur from half to the end, out of 1000.
class ObservedHalf final : public ProgressReporter {
 public:
  ObservedHalf(const std::function<void(int32_t, int32_t)>& observer, int half)
      : observer_(observer), half_(half) {}

  void Report(float fraction) override {
    const float clamped = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    observer_(static_cast<int32_t>(500.0f * (static_cast<float>(half_) + clamped)), 1000);
  }

 private:
  const std::function<void(int32_t, int32_t)>& observer_;
  int half_;
};

StreamSettings StreamSettingsOf(const OwnCoreSettings& settings) {
  StreamSettings stream;
  stream.look = settings.look;
  stream.amount = settings.amount;
  stream.measures_unblurred = settings.motion_wanted;
  stream.linear = settings.linear;
  stream.transfer = settings.transfer;
  stream.motion_frames_blurred = settings.motion_frames_blurred;
  return stream;
}

// A field read from a file as the core's borrowed 2-channel float image.
ZoImage ImageOf(FlowField& field) {
  return ZoImage(field.uv.data(), field.width, field.height,
                 static_cast<int>(sizeof(float) * 2u * static_cast<size_t>(field.width)), 2, ZoFloat,
                 0);
}

}  // namespace

OwnCoreRenderer::OwnCoreRenderer(const OwnCoreSettings& settings)
    : settings_(settings),
      stream_(new MotionStream(StreamSettingsOf(settings))),
      given_field_(new FlowField()) {}

OwnCoreRenderer::~OwnCoreRenderer() = default;

const HostFrame* OwnCoreRenderer::MotionFrame(int64_t index) const {
  if (index < 0 || !motion_frames_) return nullptr;
  const HostFrame* frame = motion_frames_(index);
  return frame != nullptr && !frame->empty() ? frame : nullptr;
}

FrameReport OwnCoreRenderer::RenderFrame(int64_t index, HostFrame& input, HostFrame& output) {
  ZoImage output_image = ImageOf(output);
  return Render(index, input, ImageOf(input), output_image, [&] { CopyFrame(input, output); });
}

FrameReport OwnCoreRenderer::RenderMediaFrame(int64_t index, MediaFrame& input,
                                              MediaFrame& output) {
  if (!input.deep() || !output.deep()) return RenderFrame(index, input, output);
  ZoImage output_image = output.DeepImage();
  return Render(index, input, input.DeepImage(), output_image, [&] {
    CopyFrame(input, output);
    output.CopyDeepFrom(input);
  });
}

FrameReport OwnCoreRenderer::Render(int64_t index, const HostFrame& input,
                                    const ZoImage& input_image, ZoImage& output_image,
                                    const std::function<void()>& copy) {
  measured_ = false;
  copy();
  plan_ = PlanFrame(input.width(), input.height(), settings_.high_quality, settings_.older_host);
  const HostFrame* current = given_motion_ ? nullptr : MotionFrame(index);
  FrameReport report;
  const bool nothing_to_do = settings_.amount == 0.0f && !settings_.motion_wanted;
  if (nothing_to_do || (current == nullptr && !given_motion_)) {
    stream_->Restart();
    return report;
  }
  try {
    if (given_motion_) return RenderAlongGivenMotion(index, input_image, output_image);
    return RenderThroughStream(index, *current, input_image, output_image);
  } catch (const ZoErr&) {
  } catch (const std::bad_alloc&) {
  }
  // The stream has let go of what it kept; the next frame starts afresh.
  measured_ = false;
  copy();
  report.came_back_unblurred = true;
  return report;
}

// The stream brought to frame `index`: where it does not go on from the frame
// before, afresh from the frame before `index` as a neighbour; then `index`
// itself and the frames after it until the stream has what the look needs (the
// end of the motion source ends the stream).
void OwnCoreRenderer::TakeFramesUpTo(int64_t index, const HostFrame& current) {
  const bool goes_on = stream_->Waiting() ? *stream_->Waiting() == index
                                          : stream_->last_taken() == index - 1;
  if (!goes_on) {
    stream_->Restart();
    if (const HostFrame* previous = MotionFrame(index - 1))
      stream_->Take(index - 1, ImageOf(*previous), true);
  }
  if (stream_->last_taken() != index) stream_->Take(index, ImageOf(current));
  while (!stream_->Ready()) {
    const int64_t after = *stream_->last_taken() + 1;
    const HostFrame* frame = MotionFrame(after);
    if (frame == nullptr) {
      stream_->End();
      break;
    }
    stream_->Take(after, ImageOf(*frame));
  }
}

FrameReport OwnCoreRenderer::RenderThroughStream(int64_t index, const HostFrame& current,
                                                 const ZoImage& input, ZoImage& output) {
  FrameReport report;
  stream_->Replan(plan_);
  TakeFramesUpTo(index, current);
  ObservedHalf measuring(progress_observer_, 0);
  ObservedHalf blurring(progress_observer_, 1);
  StreamProgress progress;
  if (progress_observer_) progress = StreamProgress{&measuring, &blurring};
  const StreamedFrame frame = stream_->Render(input, output, progress);
  measured_ = frame.measured;
  report.motion_untrusted = frame.MotionLargelyUntrusted();
  if (frame.motion_from) {
    report.measured_motion = true;
    report.motion_from = *frame.motion_from;
  }
  return report;
}

// The frame blurred along the motion read for it; a file that cannot be read
// ends the run (CliError), before the core is called.
FrameReport OwnCoreRenderer::RenderAlongGivenMotion(int64_t index, const ZoImage& input,
                                                    ZoImage& output) {
  given_motion_(index, plan_, *given_field_);
  stream_->Replan(plan_);
  ObservedHalf blurring(progress_observer_, 1);
  StreamProgress progress;
  if (progress_observer_) progress.blurring = &blurring;
  const ZoImage given = ImageOf(*given_field_);
  // The frames around, as the stream would have taken them.
  std::optional<ZoImage> previous, next;
  const auto wrap = [](const HostFrame* frame, std::optional<ZoImage>& image) -> const ZoImage* {
    if (frame == nullptr) return nullptr;
    image.emplace(const_cast<uint8_t*>(frame->bytes()), frame->width(), frame->height(),
                  frame->rowbytes(), 4, ZoUInt8, 0);
    return &*image;
  };
  NeighbourFrames around;
  around.previous = wrap(MotionFrame(index - 1), previous);
  around.next = wrap(MotionFrame(index + 1), next);
  const StreamedFrame frame = stream_->RenderAlong(index, input, output, given,
                                                   settings_.motion_scale, progress, around);
  measured_ = frame.measured;
  return FrameReport();
}

bool OwnCoreRenderer::LastMotion(FlowField& field) const {
  field.Reset(plan_.flow_width, plan_.flow_height);
  if (!measured_) return true;
  const ZoImage& motion = stream_->MeasuredField();
  for (int y = 0; y < field.height; ++y) {
    std::memcpy(&field.uv[2u * y * field.width], motion.PixelAddress(0, y),
                sizeof(float) * 2u * field.width);
  }
  return true;
}
