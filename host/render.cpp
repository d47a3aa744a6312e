// The host's side of a render: one output frame per call. It wraps the host's
// frames, checks out the motion layer at the current and the comparison time,
// keeps the motion session (effect/motion_sequence.h) in the sequence cache,
// decides when a stored field may be reused and what a shared-buffer host's
// previous grey is, hands its progress reporters to the session's calls and
// leaves the greys, the flow and the blur to the session. Every early exit leaves the unblurred input in
// the output.
#include "host/render.h"

#include <optional>

#include "amount/blur_amount.h"
#include "effect/frame_blur.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "host/host_layers.h"
#include "host/progress_reporters.h"
#include "host/sequence_cache.h"
#include "image/progress.h"
#include "resources/effect_identity.h"

namespace {

// A checked-out motion layer; checked in by the render's final step.
struct MotionCheckout {
  PF_ParamDef param{};
  bool checked_out = false;
};

class FrameRender {
 public:
  FrameRender(PF_InData& in_data, PF_ParamDef* params[], PF_LayerDef& output,
              SequenceCache& cache)
      : in_data_(in_data),
        cache_(cache),
        older_host_(IsOlderHost(in_data.version.major)),
        high_quality_(in_data.quality == PF_Quality_HI),
        amount_(AmountFromFixed(params[kAmountOfBlurIndex]->u.fd.value)),
        current_time_(in_data.current_time),
        output_image_(WrapHostFrame(output)),
        input_image_(WrapHostFrame(params[kInputLayerIndex]->u.ld)) {}

  // Runs the render from the copy of the input onwards; returns its result.
  PF_Err Run();

 private:
  bool SetUpMotionSequence();
  bool StoredFieldFits() const;
  PF_Err CheckOutMotionFrames();
  bool MakeGreyImages();
  bool BlurAlongMeasuredFlow();
  bool UpdateSharedBufferGrey();
  void MeasureFlowUnlessReused();
  void BlurInput();
  void ShowUnblurredInput();
  void ShowHalfStrengthInput();
  void Finish();
  bool SharedBufferMode() const;

  PF_InData& in_data_;
  SequenceCache& cache_;
  const bool older_host_;
  const bool high_quality_;
  const float amount_;
  const int32_t current_time_;
  ZoImage output_image_;
  ZoImage input_image_;
  FramePlan plan_;
  MotionCheckout current_checkout_;
  MotionCheckout previous_checkout_;
  std::optional<BlurSource> blur_source_;
  FlowPhaseProgress flow_progress_;
  BlurPhaseProgress blur_progress_;
};

PF_Err FrameRender::Run() {
  if (input_image_.data == nullptr) return PF_Err_NONE;  // nothing to show
  ShowUnblurredInput();
  // Frames of different sizes, or too small for a 2 x 2 flow, stay unblurred.
  if (input_image_.width != output_image_.width || input_image_.height != output_image_.height)
    return PF_Err_NONE;
  plan_ = PlanFrame(output_image_.width, output_image_.height, high_quality_, older_host_);
  if (!plan_.HasFlow()) return PF_Err_NONE;

  PF_Err result = PF_Err_NONE;
  if (SetUpMotionSequence()) {
    if (!StoredFieldFits()) cache_.recompute_flow = 1;
    result = CheckOutMotionFrames();
    if (result == PF_Err_NONE && MakeGreyImages() && amount_ != 0.0f) BlurAlongMeasuredFlow();
  }
  Finish();
  return result;
}

// The cache's session serves one frame plan; another plan gets a new
// measurement and field, and with them a field still to compute.
bool FrameRender::SetUpMotionSequence() {
  try {
    if (cache_.motion == nullptr) cache_.motion = new MotionSequence(true);
    if (cache_.motion->Replan(plan_) || !cache_.motion->Measures()) {
      cache_.flow_time = -1;
      cache_.recompute_flow = 1;
    }
    return cache_.motion->Measures();
  } catch (...) {
    delete cache_.motion;
    cache_.motion = nullptr;
    ShowUnblurredInput();
    return false;
  }
}

PF_Err FrameRender::CheckOutMotionFrames() {
  const int32_t times[2] = {current_time_, ComparisonFrameTime(current_time_, in_data_.time_step)};
  MotionCheckout* checkouts[2] = {&current_checkout_, &previous_checkout_};
  for (int i = 0; i < 2; ++i) {
    MotionCheckout& checkout = *checkouts[i];
    const PF_Err err = in_data_.inter.checkout_param(in_data_.effect_ref, kMotionLayerIndex,
                                                      times[i], in_data_.time_step,
                                                      in_data_.time_scale, &checkout.param);
    checkout.checked_out = err == PF_Err_NONE;
    if (err != PF_Err_NONE) {
      ShowUnblurredInput();
      return err;
    }
  }
  return PF_Err_NONE;
}

// Only a field computed, to completion, from this render's motion frames may be
// reused: the same time and time step here, the same frame plan (quality, frame
// size, host kind) by SetUpMotionSequence. -1 stands for no complete field
// (as for the cached grey), also in a render at time -1.
bool FrameRender::StoredFieldFits() const {
  return cache_.flow_time != -1 && cache_.flow_time == current_time_ &&
         cache_.flow_time_step == in_data_.time_step;
}

bool FrameRender::SharedBufferMode() const {
  return older_host_ && current_checkout_.param.u.ld.data == previous_checkout_.param.u.ld.data;
}

// The reduced grey images of both motion frames; false when a motion frame has no
// usable pixels (the output keeps the input) or memory ran out (the same). The
// session makes its full-size working images only while the greys are made.
bool FrameRender::MakeGreyImages() {
  const PF_LayerDef& current_frame = current_checkout_.param.u.ld;
  const PF_LayerDef& previous_frame = previous_checkout_.param.u.ld;
  if (!IsUsableFrame(current_frame) || !IsUsableFrame(previous_frame)) return false;
  MotionSequence& motion = *cache_.motion;
  try {
    if (cache_.cached_grey != nullptr && (cache_.cached_grey->width != plan_.flow_width ||
                                          cache_.cached_grey->height != plan_.flow_height)) {
      delete cache_.cached_grey;
      cache_.cached_grey = nullptr;
    }
    if (cache_.cached_grey == nullptr) {
      cache_.cached_grey = new ZoImage(plan_.flow_width, plan_.flow_height, 1, ZoFloat, 0);
      cache_.cached_grey_time = -1;
    }
    motion.MakeGreys(WrapHostFrame(current_frame), GreyRole::kPrevious,
                     WrapHostFrame(previous_frame));
    if (SharedBufferMode())
      motion.Grey(GreyRole::kPrevious)
          .CopyPartFrom(0, 0, *cache_.cached_grey, 0, 0, plan_.flow_width, plan_.flow_height);
    return true;
  } catch (...) {
    motion.EndFrame();
    ShowUnblurredInput();
    return false;
  }
}

// The blur source first (a lack of memory shows before the flow's time is
// spent), then the shared-buffer grey, the flow and the blur.
bool FrameRender::BlurAlongMeasuredFlow() {
  try {
    blur_source_.emplace(plan_, input_image_);
    if (!UpdateSharedBufferGrey()) return false;
    MeasureFlowUnlessReused();
    BlurInput();
    return true;
  } catch (...) {
    ShowUnblurredInput();
    return false;
  }
}

// A shared-buffer host hands out one buffer for both check-outs, so the previous
// frame's grey is the one this cache kept from the render before. Keeps the
// current grey for the next render; false (the output showing the input at half
// strength) when the flow must be measured but the kept grey is not the previous
// frame's.
bool FrameRender::UpdateSharedBufferGrey() {
  if (!SharedBufferMode()) return true;
  const int32_t cached_time = cache_.cached_grey_time;
  // A grey of the same reduced size made under another plan (another frame size
  // or quality) is not the previous frame's either.
  const bool cached_same_plan = cache_.cached_grey_plan == plan_;
  cache_.cached_grey_time = current_time_;
  cache_.cached_grey_plan = plan_;
  cache_.cached_grey->CopyPartFrom(0, 0, cache_.motion->Grey(GreyRole::kCurrent), 0, 0,
                                   plan_.flow_width, plan_.flow_height);
  const bool cached_is_previous = cached_same_plan && cached_time != -1 &&
                                  cached_time == TimeBefore(current_time_, in_data_.time_step);
  if (cache_.recompute_flow == 1 && !cached_is_previous) {
    ShowHalfStrengthInput();
    return false;
  }
  return true;
}

// The flow phase of the progress: measured into the cache's field, or the field
// reused after a change of "Amount of Blur" alone (no progress then).
void FrameRender::MeasureFlowUnlessReused() {
  if (cache_.recompute_flow == 1) {
    // A computation that stops half way leaves no field to reuse.
    cache_.flow_time = -1;
    cache_.motion->MeasureFlow(GreyRole::kCurrent, GreyRole::kPrevious, &flow_progress_);
    cache_.flow_time = current_time_;
    cache_.flow_time_step = in_data_.time_step;
  }
}

// The blur phase of the progress. The next render measures again unless a
// parameter change says otherwise.
void FrameRender::BlurInput() {
  cache_.recompute_flow = 1;
  cache_.motion->Blur(*blur_source_, amount_, output_image_, FieldRole::kAgainstPrevious,
                      BlurLook::kClassic, &blur_progress_);
}

// The input as delivered, in the part of the output that both frames cover.
void FrameRender::ShowUnblurredInput() {
  const int width = input_image_.width < output_image_.width ? input_image_.width
                                                             : output_image_.width;
  const int height = input_image_.height < output_image_.height ? input_image_.height
                                                                : output_image_.height;
  output_image_.CopyPartFrom(0, 0, input_image_, 0, 0, width, height);
}

void FrameRender::ShowHalfStrengthInput() {
  ShowUnblurredInput();
  for (int y = 0; y < output_image_.height; ++y) {
    uint8_t* row = output_image_.PixelAddress(0, y);
    const int count = output_image_.width * output_image_.pixel_stride;
    for (int i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] >> 1);
  }
}

void FrameRender::Finish() {
  if (cache_.motion != nullptr) cache_.motion->EndFrame();
  blur_source_.reset();
  SetInterruptCheck(nullptr);
  if (current_checkout_.checked_out)
    in_data_.inter.checkin_param(in_data_.effect_ref, &current_checkout_.param);
  if (previous_checkout_.checked_out)
    in_data_.inter.checkin_param(in_data_.effect_ref, &previous_checkout_.param);
  current_checkout_.checked_out = previous_checkout_.checked_out = false;
}

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output) {
  // Without a handle there is no cache to render with. A new handle without a
  // block is found below like one the host already had: the output is cleared
  // first.
  if (in_data->sequence_data == nullptr &&
      CreateSequenceCache(in_data, out_data) == PF_Err_INTERNAL_STRUCT_DAMAGED)
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // An unusable output world wraps as an empty record, which Fill leaves alone.
  ZoImage output_image = WrapHostFrame(*output);
  const uint8_t transparent_black[4] = {0, 0, 0, 0};
  output_image.Fill(transparent_black);
  SequenceCache* cache = static_cast<SequenceCache*>(*in_data->sequence_data);
  if (cache == nullptr) return PF_Err_OUT_OF_MEMORY;
  if (!IsUsableFrame(*output)) return PF_Err_NONE;  // nowhere to draw
  FrameRender render(*in_data, params, *output, *cache);
  return render.Run();
}
