/*
 * Decides from the image descriptions alone, reading no pixel, whether a blur may run. Both public
 * tests hand their pixel type and element size to one shared check, which tests layouts first,
 * then sizes, then memory overlap. The overlap arithmetic relies on the positive sizes and
 * non-null data that the layout test has established.
 */
#include "blur/motion_blur_input.h"

#include <cstdint>

namespace {

bool HasLayout(const ZoImage& image, int channels, ZoDataType type, int elem_size) {
  if (image.channels != channels || image.type != type || image.elem_size != elem_size) {
    return false;
  }
  if (image.pixel_stride != channels * elem_size) return false;
  if (image.width <= 0 || image.height <= 0 || image.data == nullptr) return false;
  if (image.max_x != image.width - 1 || image.max_y != image.height - 1) return false;
  // Widened to 64 bits so that a huge width cannot wrap the product and pass the next test.
  const int64_t row_bytes = static_cast<int64_t>(image.width) * image.pixel_stride;
  if (image.row_stride < row_bytes) return false;
  // A bottom-up image with a stride of 1024 must step by -1024.
  const int expected_step = image.bottom_up ? -image.row_stride : image.row_stride;
  return image.row_step == expected_step;
}

// Bytes [first, last) that the image's pixels occupy.
struct MemorySpan {
  uintptr_t first;
  uintptr_t last;
};

MemorySpan SpanOf(const ZoImage& image) {
  // The last row counts without its padding: 2 rows of 3 four-byte pixels at stride 16 span 16 +
  // 12 = 28 bytes.
  const uint64_t bytes = static_cast<uint64_t>(image.height - 1) * image.row_stride +
                         static_cast<uint64_t>(image.width) * image.pixel_stride;
  const uintptr_t first = reinterpret_cast<uintptr_t>(image.data);
  return MemorySpan{first, first + static_cast<uintptr_t>(bytes)};
}

// Compares whole spans, so side-by-side views into one buffer count as overlapping even with no
// pixel in common.
bool Overlap(const ZoImage& a, const ZoImage& b) {
  const MemorySpan span_a = SpanOf(a);
  const MemorySpan span_b = SpanOf(b);
  return span_a.first < span_b.last && span_b.first < span_a.last;
}

bool IsValidBlurInputOf(ZoDataType pixel_type, int elem_size, const ZoImage& output,
                        const ZoImage& source, const ZoImage& flow) {
  if (!HasLayout(source, 4, pixel_type, elem_size) || !HasLayout(output, 4, pixel_type, elem_size))
    return false;
  if (!HasLayout(flow, 2, ZoFloat, 4) || flow.read_elem == nullptr) return false;
  if (output.width != source.width || output.height != source.height) return false;
  // Source and flow may share memory, since the blur only reads them.
  return !Overlap(output, source) && !Overlap(output, flow);
}

}  // namespace

bool IsValidMotionBlurInput(const ZoImage& output, const ZoImage& source, const ZoImage& flow) {
  return IsValidBlurInputOf(ZoUInt8, 1, output, source, flow);
}

bool IsValidDeepMotionBlurInput(const ZoImage& output, const ZoImage& source,
                                const ZoImage& flow) {
  return IsValidBlurInputOf(ZoFloat, 4, output, source, flow);
}
