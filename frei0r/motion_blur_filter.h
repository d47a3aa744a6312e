// One frei0r filter instance: frames of one size, blurred along the motion
// measured against the instance's previous frame when that frame really is the
// one before (frame_succession.h); every other frame comes out unblurred, the
// same bytes as its input. Editors render a frame they step to or pause on
// several times at one time (Kdenlive 22.12 three times, Shotcut 22.12 four); a
// call that gives the previous call's frame again (the same time, the same bytes,
// the same parameters) gets the previous call's output, and the succession goes
// on from the first of them. A frame cut into strips also repeats its time, but
// with other bytes: those calls go through the succession as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frei0r/filter_parameters.h"
#include "frei0r/frame_succession.h"
#include "image/zo_image.h"

class MotionSequence;

class MotionBlurFilter {
 public:
  // Sizes a frei0r frame buffer can hold: each side 1 .. 2^15, so that a frame's
  // bytes and an image's row strides fit the image library's int sizes.
  static bool AcceptsSize(unsigned width, unsigned height);

  // `width` x `height` must be accepted by AcceptsSize. Throws std::bad_alloc.
  MotionBlurFilter(unsigned width, unsigned height);
  ~MotionBlurFilter();

  MotionBlurFilter(const MotionBlurFilter&) = delete;
  MotionBlurFilter& operator=(const MotionBlurFilter&) = delete;

  void SetParameter(int index, double value);
  double GetParameter(int index) const;

  // Renders one frame of width x height RGBA8888 pixels from `input` into `output`
  // (which may be the same buffer). Never throws; when memory runs out the output
  // is the input and the next frame starts afresh.
  void Update(double time, const uint32_t* input, uint32_t* output);

 private:
  // What the last call rendered, for a call that gives the same frame again.
  struct RenderedCall {
    bool kept = false;  // input_pixels_ holds the call's input
    double time = 0.0;
    float amount = 0.0f;
    bool high_quality = false;
    bool blurred = false;  // output_pixels_ holds its output; otherwise it was the input
  };

  void RenderFrame(double time, bool previous_usable, const uint32_t* input, uint32_t* output);
  // "Amount of Blur" as the core renders it.
  float RenderedAmount() const;
  bool RepeatsLastCall(double time, const uint32_t* input) const;
  void RepeatLastCall(const uint32_t* input, uint32_t* output) const;

  const int width_;
  const int height_;
  const std::size_t pixel_count_;
  mutable std::mutex mutex_;  // a host may call one instance from several threads
  FilterParameters parameters_;
  FrameSuccession succession_;
  std::unique_ptr<MotionSequence> motion_;
  std::unique_ptr<ZoImage> input_pixels_;   // the frame in host order
  std::unique_ptr<ZoImage> output_pixels_;  // the blurred frame in host order
  RenderedCall last_call_;
};
