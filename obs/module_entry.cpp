// The OBS plug-in module: registers the filter when OBS loads it.
#include <obs-module.h>

#include "obs/filter_source.h"

OBS_DECLARE_MODULE()

MODULE_EXPORT const char* obs_module_name(void) { return "Tavrin Motion Blur"; }

MODULE_EXPORT const char* obs_module_description(void) {
  return "Motion blur along the optical flow of each frame, for media and camera sources";
}

bool obs_module_load(void) {
  static const obs_source_info info = MotionBlurFilterInfo();
  obs_register_source(&info);
  return true;
}
