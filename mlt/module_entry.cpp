// MLT's entry into the module `libmlttavrin.so`: it registers the link
// `tavrin_motion_blur`, the filter `tavrin_motion_blur_file` and their
// metadata, read from the YAML in MLT's data folder (<MLT data>/tavrin/).
#include <framework/mlt.h>

#include <string>

#include "mlt/motion_blur_file_filter.h"
#include "mlt/motion_blur_link.h"

namespace {

constexpr const char* kDataFolder = "tavrin";

void* MakeLink(mlt_profile profile, mlt_service_type, const char*, const void*) {
  return MakeMotionBlurLink(profile);
}

void* MakeFilter(mlt_profile profile, mlt_service_type, const char*, const void*) {
  return MakeMotionBlurFileFilter(profile);
}

mlt_properties Metadata(mlt_service_type, const char*, void* file_name) {
  const char* data = mlt_environment("MLT_DATA");
  if (data == nullptr) return nullptr;
  const std::string path =
      std::string(data) + "/" + kDataFolder + "/" + static_cast<const char*>(file_name);
  return mlt_properties_parse_yaml(path.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
  MLT_REGISTER(mlt_service_link_type, kMotionBlurLinkName, MakeLink);
  MLT_REGISTER_METADATA(mlt_service_link_type, kMotionBlurLinkName, Metadata,
                        const_cast<char*>("link_tavrin_motion_blur.yml"));
  MLT_REGISTER(mlt_service_filter_type, kMotionBlurFilterName, MakeFilter);
  MLT_REGISTER_METADATA(mlt_service_filter_type, kMotionBlurFilterName, Metadata,
                        const_cast<char*>("filter_tavrin_motion_blur_file.yml"));
}
