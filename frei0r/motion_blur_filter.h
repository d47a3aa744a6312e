// One frei0r filter instance: frames of one size, blurred along the motion
// measured against the instance's previous frame when that frame really is the
// one before (frame_succession.h); every other frame comes out unblurred, the
// same bytes as its input.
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
  void RenderFrame(bool previous_usable, const uint32_t* input, uint32_t* output);

  const int width_;
  const int height_;
  const std::size_t pixel_count_;
  mutable std::mutex mutex_;  // a host may call one instance from several threads
  FilterParameters parameters_;
  FrameSuccession succession_;
  std::unique_ptr<MotionSequence> motion_;
  std::unique_ptr<ZoImage> input_pixels_;   // the frame in host order
  std::unique_ptr<ZoImage> output_pixels_;  // the blurred frame in host order
};
