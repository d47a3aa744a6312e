#include "mlt/frame_image.h"

int SetRgbaImage(mlt_frame frame, const HostImage& blurred, uint8_t** image,
                 mlt_image_format* format, int* width, int* height) {
  const int size = mlt_image_format_size(mlt_image_rgba, blurred.width(), blurred.height(), nullptr);
  uint8_t* bytes = static_cast<uint8_t*>(mlt_pool_alloc(size));
  if (bytes == nullptr) return 1;
  blurred.ToRgba(bytes);
  mlt_frame_set_image(frame, bytes, size, mlt_pool_release);
  *image = bytes;
  *format = mlt_image_rgba;
  *width = blurred.width();
  *height = blurred.height();
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  mlt_properties_set_int(properties, "format", *format);
  mlt_properties_set_int(properties, "width", *width);
  mlt_properties_set_int(properties, "height", *height);
  return 0;
}
