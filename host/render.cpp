// The render driver: one output frame per call. It wraps the host's frames,
// checks out the motion layer at the current and the previous time, makes the
// reduced grey images, keeps the flow objects in the sequence cache, computes the
// flow (or reuses it after a change of "Amount of Blur" alone) and blurs the
// input along it. Every early exit leaves the unblurred input in the output.
#include "host/render.h"

#include <memory>

#include "blur/flow_motion_blur.h"
#include "flow/flow_estimator.h"
#include "host/grey_frames.h"
#include "host/host_frames.h"
#include "host/pixel_functors.h"
#include "host/progress_reporters.h"
#include "host/sequence_cache.h"
#include "image/progress.h"

namespace {

using ImagePtr = std::unique_ptr<ZoImage>;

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
        older_host_(in_data.version.major < 12),
        high_quality_(in_data.quality == PF_Quality_HI),
        amount_(static_cast<float>(params[1]->u.fd.value) / 65536.0f),
        current_time_(in_data.current_time),
        output_image_(WrapHostFrame(output)),
        input_image_(WrapHostFrame(params[0]->u.ld)) {}

  // Runs the render from the copy of the input onwards; returns its result.
  PF_Err Run();

 private:
  bool SetUpFlowObjects();
  PF_Err CheckOutMotionFrames();
  bool MakeGreyImages();
  bool BlurAlongFlow();
  void ShowUnblurredInput();
  void ShowHalfStrengthInput();
  void Finish();
  bool SharedBufferMode() const;
  GreyReduction Reduction() const {
    return GreyReduction{output_image_.width, output_image_.height, high_quality_, older_host_};
  }

  PF_InData& in_data_;
  SequenceCache& cache_;
  const bool older_host_;
  const bool high_quality_;
  const float amount_;
  const int32_t current_time_;
  ZoImage output_image_;
  ZoImage input_image_;
  int reduced_width_ = 0;
  int reduced_height_ = 0;
  MotionCheckout current_checkout_;
  MotionCheckout previous_checkout_;
  ImagePtr current_grey_;
  ImagePtr previous_grey_;
  ImagePtr blur_source_copy_;
};

PF_Err FrameRender::Run() {
  if (input_image_.data == nullptr) return PF_Err_NONE;  // nothing to show
  ShowUnblurredInput();
  // Frames of different sizes, or too small for a 2 x 2 flow, stay unblurred.
  if (input_image_.width != output_image_.width || input_image_.height != output_image_.height)
    return PF_Err_NONE;
  const int factor = high_quality_ ? 2 : 4;
  reduced_width_ = output_image_.width / factor;
  reduced_height_ = output_image_.height / factor;
  if (reduced_width_ < 2 || reduced_height_ < 2) return PF_Err_NONE;

  PF_Err result = PF_Err_NONE;
  if (SetUpFlowObjects()) {
    // Only a field computed at this very time may be reused. -1 stands for no
    // computed field (as for the cached grey), also in a render at time -1.
    if (cache_.flow_time == -1 || cache_.flow_time != current_time_) cache_.recompute_flow = 1;
    result = CheckOutMotionFrames();
    if (result == PF_Err_NONE && MakeGreyImages() && amount_ != 0.0f) BlurAlongFlow();
  }
  Finish();
  return result;
}

bool FrameRender::SetUpFlowObjects() {
  try {
    ZoImage* field = cache_.flow_field;
    if (field != nullptr && field->width == reduced_width_ && field->height == reduced_height_ &&
        cache_.estimator != nullptr)
      return true;
    delete cache_.flow_field;
    cache_.flow_field = nullptr;
    delete cache_.estimator;
    cache_.estimator = nullptr;
    cache_.flow_time = -1;
    cache_.recompute_flow = 1;
    cache_.flow_field = new ZoImage(reduced_width_, reduced_height_, 2, ZoFloat, 0);
    cache_.estimator = new ZoFlowEstimator(reduced_width_, reduced_height_);
    return true;
  } catch (...) {
    delete cache_.flow_field;
    cache_.flow_field = nullptr;
    delete cache_.estimator;
    cache_.estimator = nullptr;
    ShowUnblurredInput();
    return false;
  }
}

PF_Err FrameRender::CheckOutMotionFrames() {
  const int32_t times[2] = {current_time_, ComparisonFrameTime(current_time_, in_data_.time_step)};
  MotionCheckout* checkouts[2] = {&current_checkout_, &previous_checkout_};
  for (int i = 0; i < 2; ++i) {
    MotionCheckout& checkout = *checkouts[i];
    const PF_Err err = in_data_.inter.checkout_param(in_data_.effect_ref, 2, times[i],
                                                      in_data_.time_step, in_data_.time_scale,
                                                      &checkout.param);
    checkout.checked_out = err == PF_Err_NONE;
    if (err != PF_Err_NONE) {
      ShowUnblurredInput();
      return err;
    }
  }
  return PF_Err_NONE;
}

bool FrameRender::SharedBufferMode() const {
  return older_host_ && current_checkout_.param.u.ld.data == previous_checkout_.param.u.ld.data;
}

// The reduced grey images of both motion frames; false when a motion frame has no
// usable pixels (the output keeps the input) or memory ran out (the same).
bool FrameRender::MakeGreyImages() {
  const PF_LayerDef& current_frame = current_checkout_.param.u.ld;
  const PF_LayerDef& previous_frame = previous_checkout_.param.u.ld;
  if (!IsUsableFrame(current_frame) || !IsUsableFrame(previous_frame)) return false;
  try {
    if (cache_.cached_grey != nullptr && (cache_.cached_grey->width != reduced_width_ ||
                                          cache_.cached_grey->height != reduced_height_)) {
      delete cache_.cached_grey;
      cache_.cached_grey = nullptr;
    }
    if (cache_.cached_grey == nullptr) {
      cache_.cached_grey = new ZoImage(reduced_width_, reduced_height_, 1, ZoFloat, 0);
      cache_.cached_grey_time = -1;
    }
    const GreyReduction reduction = Reduction();
    GreyWorkImages work(reduction);
    current_grey_.reset(new ZoImage(reduced_width_, reduced_height_, 1, ZoFloat, 0));
    previous_grey_.reset(new ZoImage(reduced_width_, reduced_height_, 1, ZoFloat, 0));
    MakeReducedGrey(WrapHostFrame(current_frame), reduction, work, *current_grey_);
    MakeReducedGrey(WrapHostFrame(previous_frame), reduction, work, *previous_grey_);
    if (SharedBufferMode())
      previous_grey_->CopyPartFrom(0, 0, *cache_.cached_grey, 0, 0, reduced_width_,
                                   reduced_height_);
    return true;
  } catch (...) {
    current_grey_.reset();
    previous_grey_.reset();
    ShowUnblurredInput();
    return false;
  }
}

bool FrameRender::BlurAlongFlow() {
  FlowProgress flow_progress;
  BlurProgress blur_progress;
  try {
    const ZoImage* blur_source = &input_image_;
    if (!older_host_) {
      blur_source_copy_.reset(new ZoImage(input_image_.width, input_image_.height, 4, ZoUInt8, 0));
      blur_source_copy_->CopyPartFrom(0, 0, input_image_, 0, 0, input_image_.width,
                                      input_image_.height);
      Premultiply premultiply;
      blur_source_copy_->MapInPlace(premultiply);
      blur_source = blur_source_copy_.get();
    }
    if (SharedBufferMode()) {
      const int32_t cached_time = cache_.cached_grey_time;
      // A grey of the same reduced size made from a frame of another size or at
      // another quality is not the previous frame either.
      const bool cached_same_kind = cache_.cached_grey_reduction == Reduction();
      cache_.cached_grey_time = current_time_;
      cache_.cached_grey_reduction = Reduction();
      cache_.cached_grey->CopyPartFrom(0, 0, *current_grey_, 0, 0, reduced_width_,
                                       reduced_height_);
      const bool cached_is_previous = cached_same_kind && cached_time != -1 &&
                                      cached_time == TimeBefore(current_time_, in_data_.time_step);
      if (cache_.recompute_flow == 1 && !cached_is_previous) {
        ShowHalfStrengthInput();
        return false;
      }
    }
    SetProgressReporter(&flow_progress);
    if (cache_.recompute_flow == 1) {
      cache_.estimator->ComputeFlow(*cache_.flow_field, *current_grey_, *previous_grey_);
      cache_.flow_time = current_time_;
    }
    SetProgressReporter(&blur_progress);
    cache_.recompute_flow = 1;
    ZoFlowMotionBlur(output_image_, *blur_source, *cache_.flow_field, amount_,
                     high_quality_ ? 1 : 0);
    SetProgressReporter(nullptr);
    if (!older_host_) {
      Unpremultiply unpremultiply;
      output_image_.MapInPlace(unpremultiply);
    }
    return true;
  } catch (...) {
    SetProgressReporter(nullptr);
    ShowUnblurredInput();
    return false;
  }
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
  current_grey_.reset();
  previous_grey_.reset();
  blur_source_copy_.reset();
  SetProgressReporter(nullptr);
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
