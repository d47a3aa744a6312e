// ZoImage construction, set-up of the derived fields, per-pixel access and the
// heap allocation of records.
#include "image/zo_image.h"

#include <climits>
#include <cstring>

#include "image/memory.h"

namespace {

// count x bytes each, or -1 when count is negative or the product exceeds an int.
int IntProductOrMinusOne(int count, int bytes_each) {
  int product = 0;
  if (count < 0 || __builtin_mul_overflow(count, bytes_each, &product)) return -1;
  return product;
}

}  // namespace

ZoImage::ZoImage(int width_, int height_, int channels_, ZoDataType type_, int bottom_up_)
    : channels(channels_),
      width(width_),
      height(height_),
      type(type_),
      bottom_up(bottom_up_),
      elem_size(0),
      pixel_stride(0),
      row_stride(0),
      owns_data(0),
      data(nullptr),
      max_y(0),
      max_x(0),
      row_step(0),
      read_elem(nullptr) {
  elem_size = ElementSize(type);
  pixel_stride = IntProductOrMinusOne(channels, elem_size);
  if (pixel_stride < 0) throw ZoErrNoMemory;
  // Also rejects negative sizes and any product beyond the address space.
  const size_t total_bytes = CheckedImageBytes(width, height, channels, elem_size);
  const size_t row_bytes = CheckedImageBytes(width, 1, channels, elem_size);
  if (row_bytes > static_cast<size_t>(INT_MAX)) throw ZoErrNoMemory;
  row_stride = static_cast<int>(row_bytes);
  data = static_cast<uint8_t*>(AllocateOrThrow(total_bytes));
  owns_data = 1;
  SetUpDerivedFields();
}

ZoImage::ZoImage(void* data_, int width_, int height_, int row_stride_, int channels_,
                 ZoDataType type_, int bottom_up_)
    : channels(channels_),
      width(width_),
      height(height_),
      type(type_),
      bottom_up(bottom_up_),
      elem_size(ElementSize(type_)),
      pixel_stride(0),
      row_stride(row_stride_),
      owns_data(0),
      data(static_cast<uint8_t*>(data_)),
      max_y(0),
      max_x(0),
      row_step(0),
      read_elem(nullptr) {
  pixel_stride = IntProductOrMinusOne(channels, elem_size);
  // A record without memory, or with a geometry no memory could have (negative
  // sizes, a pixel or a row of more bytes than an int holds), is empty.
  if (data == nullptr || pixel_stride < 0 || width < 0 || height < 0 || row_stride < 0 ||
      IntProductOrMinusOne(width, pixel_stride) < 0) {
    if (pixel_stride < 0) {
      channels = 0;
      pixel_stride = 0;
    }
    data = nullptr;
    width = 0;
    height = 0;
    row_stride = 0;
  }
  SetUpDerivedFields();
}

ZoImage::~ZoImage() {
  if (owns_data && data != nullptr) FreeMemory(data);
}

void ZoImage::SetUpDerivedFields() {
  max_y = height - 1;
  max_x = width - 1;
  row_step = bottom_up ? -row_stride : row_stride;
  read_elem = ElementReader(type);
}

void* ZoImage::operator new(size_t bytes) { return AllocateOrThrow(bytes); }

void ZoImage::operator delete(void* memory) { FreeMemory(memory); }

void ZoImage::ReadPixel(int x, int y, float* out) const {
  const uint8_t* element = PixelAddress(x, y);
  if (type == ZoFloat) {
    std::memcpy(out, element, static_cast<size_t>(channels) * sizeof(float));
    return;
  }
  if (read_elem == nullptr) {
    for (int c = 0; c < channels; ++c) out[c] = 0.0f;
    return;
  }
  for (int c = 0; c < channels; ++c, element += elem_size) read_elem(out + c, element);
}

void ZoImage::WritePixel(int x, int y, const float* in) {
  uint8_t* element = PixelAddress(x, y);
  if (type == ZoFloat) {
    std::memcpy(element, in, static_cast<size_t>(channels) * sizeof(float));
    return;
  }
  const ElementConverter write_elem = ElementWriter(type);
  if (write_elem == nullptr) return;
  for (int c = 0; c < channels; ++c, element += elem_size) write_elem(element, in + c);
}
