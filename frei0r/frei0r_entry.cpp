// The frei0r filter interface of the module `tavrin_motion_blur.so`, as FFmpeg's
// `frei0r` filter and MLT's `frei0r.tavrin_motion_blur` load it. These functions
// are the module's only exported symbols; nothing throws across them.
#include <new>

// frei0r.h declares the interface without C linkage of its own.
extern "C" {
#include "frei0r.h"
}
#include "frei0r/filter_parameters.h"
#include "frei0r/motion_blur_filter.h"

#define TAVRIN_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

MotionBlurFilter* FilterOf(f0r_instance_t instance) {
  return static_cast<MotionBlurFilter*>(instance);
}

}  // namespace

TAVRIN_FREI0R_EXPORT int f0r_init() { return 1; }

TAVRIN_FREI0R_EXPORT void f0r_deinit() {}

TAVRIN_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = "Tavrin Motion Blur";
  info->author = "Corvane";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = TAVRIN_VERSION_MAJOR;
  info->minor_version = TAVRIN_VERSION_MINOR;
  info->num_params = kFilterParameterCount;
  info->explanation =
      "Optical-flow motion blur: measures the motion between each frame and the one before "
      "and averages every pixel along it. The first frame, and a frame after a gap or a jump "
      "in time, have no previous frame and pass unblurred.";
}

TAVRIN_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info != nullptr) DescribeParameter(param_index, info);
}

TAVRIN_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (!MotionBlurFilter::AcceptsSize(width, height)) return nullptr;
  try {
    return new MotionBlurFilter(width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the host reports that the filter could not be made
  }
}

TAVRIN_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete FilterOf(instance); }

TAVRIN_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                              int param_index) {
  if (instance == nullptr || param == nullptr) return;
  // Both parameters are doubles: the amount, and the boolean as 0 or 1.
  FilterOf(instance)->SetParameter(param_index, *static_cast<const double*>(param));
}

TAVRIN_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                              int param_index) {
  if (instance == nullptr || param == nullptr) return;
  if (param_index < 0 || param_index >= kFilterParameterCount) return;
  *static_cast<double*>(param) = FilterOf(instance)->GetParameter(param_index);
}

TAVRIN_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                     uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  FilterOf(instance)->Update(time, inframe, outframe);
}
